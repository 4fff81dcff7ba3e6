{ The form of the Lazarus sample host, made in code: a grid over a
  TBufDataset of the list sample's rows, buttons, and a TQrpPreviewPanel that
  shows the report. }
unit hostform;

{$mode objfpc}{$H+}

interface

uses
  Classes, SysUtils, Math, Forms, Controls, ExtCtrls, StdCtrls, DBGrids, DB, BufDataset,
  Graphics, LCLIntf, LCLType, IntfGraphics, FPImage, quorreportprint, qrpcomponents;

type
  THostForm = class(TForm)
  private
    FRows: TBufDataset;
    FSource: TDataSource;
    FGrid: TDBGrid;
    FTop: TPanel;
    FShow, FPrint, FClose: TButton;
    FStatus: TLabel;
    FReport: TQrpReport;
    FPreview: TQrpPreviewPanel;
    FSamples, FScreenshot: string;
    FScript: Boolean;
    FStep, FTries: Integer;
    FTimer: TTimer;
    FHostMask: TFPUExceptionMask;
    FClosedHeard: Integer;
    procedure LoadRows(const Csv: string; Count: Integer);
    procedure ShowClick(Sender: TObject);
    procedure PrintClick(Sender: TObject);
    procedure CloseClick(Sender: TObject);
    procedure PreviewClosed(Sender: TObject);
    procedure ScriptStep(Sender: TObject);
    procedure ReportCalls;
    procedure Say(const Line: string);
    procedure CheckMask(const After: string);
    function TakeScreenshot(const FileName: string): Integer;
  protected
    procedure DoShow; override;
  public
    constructor Create(TheOwner: TComponent); override;
  end;

var
  HostMainForm: THostForm;

implementation

function Option(const Name, Default: string): string;
var
  i: Integer;
begin
  Result := Default;
  for i := 1 to ParamCount - 1 do
    if ParamStr(i) = Name then
      Exit(ParamStr(i + 1));
end;

function HasOption(const Name: string): Boolean;
var
  i: Integer;
begin
  Result := False;
  for i := 1 to ParamCount do
    if ParamStr(i) = Name then
      Exit(True);
end;

function PdfCount: Integer;
var
  Found: TSearchRec;
  Dir: string;
begin
  Result := 0;
  Dir := GetEnvironmentVariable('QRP_PDF_DIR');
  if (Dir <> '') and (FindFirst(IncludeTrailingPathDelimiter(Dir) + '*.pdf', faAnyFile, Found) = 0) then
  try
    repeat
      Inc(Result);
    until FindNext(Found) <> 0;
  finally
    FindClose(Found);
  end;
end;

constructor THostForm.Create(TheOwner: TComponent);
var
  Here: string;
begin
  inherited CreateNew(TheOwner);
  { The mask the program runs with (FPC traps invalid operation, division by
    zero and overflow); the library's calls must leave it so. }
  FHostMask := GetExceptionMask;
  Here := ExtractFilePath(ParamStr(0));
  FSamples := IncludeTrailingPathDelimiter(Option('--samples', Here + '../../../samples'));
  FScreenshot := Option('--screenshot', '');
  FScript := HasOption('--script');
  Caption := 'QuorReportPrint - Lazarus';
  Width := 1000;
  Height := 640;
  Position := poScreenCenter;

  { TBufDataset leaves the loading of blobs abstract; this one has none. }
  {$push}{$warn 4046 off}
  FRows := TBufDataset.Create(Self);
  {$pop}
  LoadRows(FSamples + 'list/data.csv', StrToIntDef(Option('--rows', '0'), 0));
  FSource := TDataSource.Create(Self);
  FSource.DataSet := FRows;

  FTop := TPanel.Create(Self);
  FTop.Parent := Self;
  FTop.Align := alTop;
  FTop.Height := 40;
  FTop.BevelOuter := bvNone;
  FShow := TButton.Create(Self);
  FShow.Parent := FTop;
  FShow.SetBounds(8, 6, 96, 28);
  FShow.Caption := '预览';
  FShow.OnClick := @ShowClick;
  FPrint := TButton.Create(Self);
  FPrint.Parent := FTop;
  FPrint.SetBounds(112, 6, 96, 28);
  FPrint.Caption := '打印';
  FPrint.OnClick := @PrintClick;
  FClose := TButton.Create(Self);
  FClose.Parent := FTop;
  FClose.SetBounds(216, 6, 96, 28);
  FClose.Caption := '关闭预览';
  FClose.OnClick := @CloseClick;
  FStatus := TLabel.Create(Self);
  FStatus.Parent := FTop;
  FStatus.SetBounds(328, 12, 600, 20);

  FGrid := TDBGrid.Create(Self);
  FGrid.Parent := Self;
  FGrid.Align := alLeft;
  FGrid.Width := 380;
  FGrid.DataSource := FSource;

  FReport := TQrpReport.Create(Self);
  FReport.TemplateFile := FSamples + 'blank.rav';
  FReport.ConfigFile := FSamples + 'list/report.xml';
  FReport.SettingsFile := FSamples + 'list/settings.xml';
  FReport.DataSet := FRows;
  FReport.Params.Add('Operator=张三');

  FPreview := TQrpPreviewPanel.Create(Self);
  FPreview.Parent := Self;
  FPreview.Align := alClient;
  FPreview.Report := FReport;
  FPreview.OnClose := @PreviewClosed;

  if FScript then
  begin
    FTimer := TTimer.Create(Self);
    FTimer.Enabled := False;  { from the first show on: the handles exist then }
    FTimer.Interval := 700;
    FTimer.OnTimer := @ScriptStep;
  end;
end;

procedure THostForm.DoShow;
begin
  inherited DoShow;
  if FTimer <> nil then
    FTimer.Enabled := True;
end;

procedure THostForm.LoadRows(const Csv: string; Count: Integer);
var
  Lines, Cells: TStringList;
  i, Row: Integer;
  Sum: Currency;
begin
  FRows.FieldDefs.Add('CODE', ftString, 10);
  FRows.FieldDefs.Add('AMOUNT', ftCurrency);
  FRows.FieldDefs.Add('YEARSUM', ftFloat);
  FRows.FieldDefs.Add('NOTE', ftWideString, 40);
  FRows.CreateDataset;
  FRows.Open;
  TCurrencyField(FRows.Fields[1]).DisplayFormat := '#,##0.00';
  TFloatField(FRows.Fields[2]).DisplayFormat := '#,##0.00';
  Lines := TStringList.Create;
  Cells := TStringList.Create;
  try
    Cells.StrictDelimiter := True;
    Lines.LoadFromFile(Csv);
    for i := 1 to Lines.Count - 1 do
    begin
      Cells.CommaText := Lines[i];
      if Cells.Count < 4 then
        Continue;
      FRows.Append;
      FRows.Fields[0].AsString := Cells[0];
      FRows.Fields[1].AsCurrency := StrToCurr(Cells[1], DefaultFormatSettings);
      FRows.Fields[2].AsFloat := StrToFloat(Cells[2], DefaultFormatSettings);
      FRows.Fields[3].AsUnicodeString := UTF8Decode(Cells[3]);
      FRows.Post;
    end;
    { More rows than the sample has, for a report of many pages. }
    Sum := 0;
    for Row := 1 to Count do
    begin
      Sum := Sum + Row;
      FRows.Append;
      FRows.Fields[0].AsString := Format('L%.5d', [Row]);
      FRows.Fields[1].AsCurrency := Row;
      FRows.Fields[2].AsFloat := Sum;
      FRows.Fields[3].AsUnicodeString := UTF8Decode('第' + IntToStr(Row) + '行');
      FRows.Post;
    end;
  finally
    Cells.Free;
    Lines.Free;
  end;
  FRows.First;
end;

procedure THostForm.Say(const Line: string);
begin
  FStatus.Caption := Line;
  WriteLn(Line);
  Flush(Output);
end;

procedure THostForm.CheckMask(const After: string);
begin
  if GetExceptionMask = FHostMask then
    Say('mask unchanged after ' + After)
  else
    Say('FAILED: the floating-point mask changed after ' + After);
end;

procedure THostForm.ShowClick(Sender: TObject);
begin
  if FPreview.ShowPreview then
    Say('shown 1')
  else
    Say('FAILED: shown 0 ' + FPreview.LastMessage + ' ' + StrPas(qrp_last_error()));
  CheckMask('showing the preview');
end;

procedure THostForm.PrintClick(Sender: TObject);
var
  Before: Integer;
begin
  Before := PdfCount;
  if not FPreview.Print then
    Say('FAILED: no preview to print')
  else if (GetEnvironmentVariable('QRP_PDF_DIR') <> '') and (PdfCount <> Before + 1) then
    Say('FAILED: printed ' + IntToStr(PdfCount - Before) + ' documents')
  else
    Say('printed');
  CheckMask('printing');
end;

procedure THostForm.CloseClick(Sender: TObject);
begin
  FPreview.Close;
end;

procedure THostForm.PreviewClosed(Sender: TObject);
begin
  Inc(FClosedHeard);
  Say('closed: OnClose ' + IntToStr(FClosedHeard));
end;

{ The screen's pixels of the form (the library's preview is a window of
  another X client inside the panel, so the form cannot paint it itself);
  answers how many pixels of the panel are dark, as text and rules are. }
function THostForm.TakeScreenshot(const FileName: string): Integer;
var
  Screen, Shot: TBitmap;
  DC: HDC;
  Origin, PanelOrigin: TPoint;
  Png: TPortableNetworkGraphic;
  Img: TLazIntfImage;
  x, y: Integer;
  C: TFPColor;
begin
  Result := 0;
  Screen := TBitmap.Create;
  Shot := TBitmap.Create;
  Png := TPortableNetworkGraphic.Create;
  try
    DC := GetDC(0);
    try
      Screen.LoadFromDevice(DC);
    finally
      ReleaseDC(0, DC);
    end;
    Origin := ClientToScreen(Point(0, 0));
    Shot.SetSize(ClientWidth, ClientHeight);
    Shot.Canvas.CopyRect(Rect(0, 0, ClientWidth, ClientHeight), Screen.Canvas,
      Rect(Origin.X, Origin.Y, Origin.X + ClientWidth, Origin.Y + ClientHeight));
    Png.Assign(Shot);
    Png.SaveToFile(FileName);
    PanelOrigin := FPreview.ClientToScreen(Point(0, 0));
    Img := Screen.CreateIntfImage;
    try
      for y := PanelOrigin.Y to Min(PanelOrigin.Y + FPreview.ClientHeight, Img.Height) - 1 do
        for x := PanelOrigin.X to Min(PanelOrigin.X + FPreview.ClientWidth, Img.Width) - 1 do
        begin
          C := Img.Colors[x, y];
          if (C.Red shr 8) + (C.Green shr 8) + (C.Blue shr 8) < 200 then
            Inc(Result);
        end;
    finally
      Img.Free;
    end;
  finally
    Png.Free;
    Shot.Free;
    Screen.Free;
  end;
end;

{ TQrpReport on its own, beside the shown preview: a print and an export. }
procedure THostForm.ReportCalls;
var
  Before: Integer;
  Exported: string;
begin
  Before := PdfCount;
  if FReport.Print and (PdfCount = Before + 1) then
    Say('TQrpReport.Print printed')
  else
    Say('FAILED: TQrpReport.Print: ' + FReport.LastMessage + ' ' + StrPas(qrp_last_error()));
  CheckMask('TQrpReport.Print');
  Exported := IncludeTrailingPathDelimiter(GetTempDir(False)) + 'qrp-lazarus-host-' +
    IntToStr(GetProcessID) + '.pdf';
  if FReport.Export('pdf', Exported) and FileExists(Exported) then
    Say('TQrpReport.Export wrote the PDF')
  else
    Say('FAILED: TQrpReport.Export: ' + FReport.LastMessage + ' ' + StrPas(qrp_last_error()));
  DeleteFile(Exported);
  CheckMask('TQrpReport.Export');
  if FRows.RecNo <> 1 then
    Say('FAILED: the grid moved to row ' + IntToStr(FRows.RecNo));
end;

procedure THostForm.ScriptStep(Sender: TObject);
var
  Dark: Integer;
begin
  Inc(FStep);
  case FStep of
    1: ShowClick(nil);
    2: ;  { the preview paints its first page }
    3:
      begin
        if FScreenshot <> '' then
        begin
          Dark := TakeScreenshot(FScreenshot);
          { A loaded machine paints late: a few more ticks before giving up. }
          if (Dark < 500) and (FTries < 15) then
          begin
            Inc(FTries);
            Dec(FStep);
            Exit;
          end;
          Say('screenshot ' + FScreenshot + ' dark pixels in the panel ' + IntToStr(Dark));
          if Dark < 500 then
            Say('FAILED: no page in the panel');
        end;
        { The grid stays on its row: the report read every row with the
          controls disabled. }
        if FRows.RecNo <> 1 then
          Say('FAILED: the grid moved to row ' + IntToStr(FRows.RecNo));
      end;
    4: PrintClick(nil);
    5:
      begin
        if not FPreview.Shown then
          Say('FAILED: the preview went while printing');
        { What the LCL does when a property needs a new widget: the preview
          goes with the old native window and comes into the new one. }
        RecreateWnd(FPreview);
      end;
    6: ;  { the new handle is realised and the preview shown again }
    7:
      begin
        ReportCalls;
        if FPreview.Shown and qrp_preview_shown() and (FClosedHeard = 0) then
          Say('shown again after the handle was recreated')
        else
          Say('FAILED: after the handle was recreated: shown ' + BoolToStr(FPreview.Shown, True) +
            ', OnClose heard ' + IntToStr(FClosedHeard));
        CloseClick(nil);
        CheckMask('closing');
      end;
    8:
      begin
        if FClosedHeard <> 1 then
          Say('FAILED: OnClose heard ' + IntToStr(FClosedHeard) + ' times');
        if qrp_preview_shown() then
          Say('FAILED: the preview is still shown');
        Say('done');
        Application.Terminate;
      end;
  end;
end;

end.
