{ The library as Lazarus components.

  TQrpReport, non-visual: the files, the dataset, the parameters and the
  pictures of a report, and Print, Preview, PageSetup and Export. Every call
  runs with the floating-point exceptions masked (the library computes as C
  does) and gives the program its own mask back; during the modal preview the
  application's forms are disabled, as they would be under a modal LCL form.

  TQrpPreviewPanel, visual: shows the report of its Report property in
  itself (the library's embedded preview inside the panel's native window,
  for gtk2, gtk3, qt5 and qt6 alike), shows it again when the LCL recreates
  the panel's handle, keeps what the preview reads alive while it is shown,
  and offers Print (the preview's print event), Close and OnClose (the user
  closed the preview: Escape, Alt+C, or Close was called). In the form
  designer it draws a placeholder and never calls the library. }
unit qrpcomponents;

{$mode objfpc}{$H+}

interface

uses
  Classes, SysUtils, DB, Controls, ExtCtrls, Forms, Graphics, ctypes, quorreportprint;

type
  TQrpReport = class(TComponent)
  private
    FTemplateFile, FConfigFile, FSettingsFile: string;
    FDataSet: TDataSet;
    FParams, FPictures, FOptions: TStringList;
    FOrientationFromSettings: Boolean;
    FOffsetX, FOffsetY: Double;
    FOrientation: Integer;
    FLastMessage: string;
    FCancelled: Boolean;
    procedure SetDataSet(AValue: TDataSet);
    procedure SetParams(AValue: TStrings);
    procedure SetPictures(AValue: TStrings);
    procedure SetOptions(AValue: TStrings);
    function GetParams: TStrings;
    function GetPictures: TStrings;
    function GetOptions: TStrings;
    function Run(Preview, ShowSetup: Boolean): Boolean;
  protected
    procedure Notification(AComponent: TComponent; Operation: TOperation); override;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
    { Prints the report; False with LastMessage when it was not printed. }
    function Print: Boolean;
    { The modal preview, from which the user prints. }
    function Preview: Boolean;
    { The page setup dialog, then printing as it says; False and Cancelled
      when the user cancelled it. }
    function PageSetup: Boolean;
    { Writes the report to a file: Format 'pdf', 'png' (Path with one %d for
      the page number) or 'xlsx'. }
    function Export(const Format, Path: string): Boolean;
    { The library's handles of the report's inputs, made for one request;
      the caller frees them (qrp_dataset_free, qrp_strings_free). }
    procedure MakeInputs(out Data: PQrpDataSet; out Params, Pictures, Options: PQrpStrings);
    property LastMessage: string read FLastMessage;
    property Cancelled: Boolean read FCancelled;
  published
    property TemplateFile: string read FTemplateFile write FTemplateFile;
    property ConfigFile: string read FConfigFile write FConfigFile;
    property SettingsFile: string read FSettingsFile write FSettingsFile;
    property DataSet: TDataSet read FDataSet write SetDataSet;
    { Lines name=value. }
    property Params: TStrings read GetParams write SetParams;
    { Lines name=path of a picture. }
    property Pictures: TStrings read GetPictures write SetPictures;
    { Lines such as SortFields=0NAME;1DATE (with OrientationFromSettings False). }
    property Options: TStrings read GetOptions write SetOptions;
    { True: orientation and offsets from the settings file (PrintReport);
      False: from OffsetX, OffsetY and Orientation (PrintReportEx). }
    property OrientationFromSettings: Boolean read FOrientationFromSettings
      write FOrientationFromSettings default True;
    property OffsetX: Double read FOffsetX write FOffsetX;
    property OffsetY: Double read FOffsetY write FOffsetY;
    { 0 portrait, 1 landscape, -1 the printer's. }
    property Orientation: Integer read FOrientation write FOrientation default -1;
  end;

  TQrpPreviewPanel = class(TCustomPanel)
  private
    FReport: TQrpReport;
    FShowSetup: Boolean;
    FOnClose: TNotifyEvent;
    FShown, FReshow, FQuiet: Boolean;
    FData: PQrpDataSet;
    FParams, FPictures, FOptions: PQrpStrings;
    FEvent: TQrpEvent;
    FLastMessage: string;
    procedure SetReport(AValue: TQrpReport);
    procedure ReleaseInputs;
    procedure PreviewClosed;
    procedure Reshow(Data: PtrInt);
    procedure CloseQuietly;
  protected
    procedure Notification(AComponent: TComponent; Operation: TOperation); override;
    procedure Paint; override;
    procedure CreateWnd; override;
    procedure DestroyWnd; override;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
    { Shows the pages of Report in the panel, in place of the preview shown
      before; False with LastMessage when it could not. }
    function ShowPreview: Boolean;
    { Prints the shown report as its print command does (the page setup
      first with ShowSetup); False when no preview is shown. }
    function Print: Boolean;
    { Closes the shown preview; OnClose follows. }
    procedure Close;
    property Shown: Boolean read FShown;
    property LastMessage: string read FLastMessage;
  published
    property Report: TQrpReport read FReport write SetReport;
    property ShowSetup: Boolean read FShowSetup write FShowSetup default False;
    property OnClose: TNotifyEvent read FOnClose write FOnClose;
    property Align;
    property Anchors;
    property BorderSpacing;
    property Color;
    property Constraints;
    property ParentColor;
    property Visible;
  end;

implementation

uses
  qrpnativewindow;

{ ---- TQrpReport ---- }

constructor TQrpReport.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FParams := TStringList.Create;
  FPictures := TStringList.Create;
  FOptions := TStringList.Create;
  FOrientationFromSettings := True;
  FOrientation := -1;
end;

destructor TQrpReport.Destroy;
begin
  FParams.Free;
  FPictures.Free;
  FOptions.Free;
  inherited Destroy;
end;

procedure TQrpReport.Notification(AComponent: TComponent; Operation: TOperation);
begin
  inherited Notification(AComponent, Operation);
  if (Operation = opRemove) and (AComponent = FDataSet) then
    FDataSet := nil;
end;

procedure TQrpReport.SetDataSet(AValue: TDataSet);
begin
  if FDataSet = AValue then
    Exit;
  if FDataSet <> nil then
    FDataSet.RemoveFreeNotification(Self);
  FDataSet := AValue;
  if FDataSet <> nil then
    FDataSet.FreeNotification(Self);
end;

function TQrpReport.GetParams: TStrings;
begin
  Result := FParams;
end;

function TQrpReport.GetPictures: TStrings;
begin
  Result := FPictures;
end;

function TQrpReport.GetOptions: TStrings;
begin
  Result := FOptions;
end;

procedure TQrpReport.SetParams(AValue: TStrings);
begin
  FParams.Assign(AValue);
end;

procedure TQrpReport.SetPictures(AValue: TStrings);
begin
  FPictures.Assign(AValue);
end;

procedure TQrpReport.SetOptions(AValue: TStrings);
begin
  FOptions.Assign(AValue);
end;

procedure TQrpReport.MakeInputs(out Data: PQrpDataSet; out Params, Pictures, Options: PQrpStrings);
begin
  Data := nil;
  if FDataSet <> nil then
    Data := QrpDataSetFromTDataSet(FDataSet);
  Params := QrpStringsFromTStrings(FParams);
  Pictures := QrpStringsFromTStrings(FPictures);
  Options := QrpStringsFromTStrings(FOptions);
end;

procedure FreeInputs(var Data: PQrpDataSet; var Params, Pictures, Options: PQrpStrings);
begin
  qrp_dataset_free(Data);
  qrp_strings_free(Params);
  qrp_strings_free(Pictures);
  qrp_strings_free(Options);
  Data := nil;
  Params := nil;
  Pictures := nil;
  Options := nil;
end;

type
  { The forms that were enabled, disabled while a modal window of the
    library is shown. }
  TDisabledForms = record
    Forms: array of TCustomForm;
  end;

function DisableForms: TDisabledForms;
var
  i: Integer;
begin
  Result.Forms := nil;
  for i := 0 to Screen.CustomFormCount - 1 do
    if Screen.CustomForms[i].Enabled then
    begin
      SetLength(Result.Forms, Length(Result.Forms) + 1);
      Result.Forms[High(Result.Forms)] := Screen.CustomForms[i];
      Screen.CustomForms[i].Enabled := False;
    end;
end;

procedure EnableForms(const Disabled: TDisabledForms);
var
  Form: TCustomForm;
  i: Integer;
begin
  { Only the forms that still exist: the program may have freed one. }
  for Form in Disabled.Forms do
    for i := 0 to Screen.CustomFormCount - 1 do
      if Screen.CustomForms[i] = Form then
        Form.Enabled := True;
end;

function TQrpReport.Run(Preview, ShowSetup: Boolean): Boolean;
var
  Saved: TFPUExceptionMask;
  Data: PQrpDataSet;
  P, Pics, Opts: PQrpStrings;
  Msg: PAnsiChar;
  Disabled: TDisabledForms;
begin
  Msg := nil;
  Saved := QrpEnterLibrary;
  try
    MakeInputs(Data, P, Pics, Opts);
    try
      if Preview then
        Disabled := DisableForms;
      try
        if FOrientationFromSettings then
          Result := PrintReport(PAnsiChar(FTemplateFile), PAnsiChar(FConfigFile),
            PAnsiChar(FSettingsFile), Preview, ShowSetup, 0, Data, P, @Msg, Pics)
        else
          Result := PrintReportEx(PAnsiChar(FTemplateFile), PAnsiChar(FConfigFile),
            PAnsiChar(FSettingsFile), Preview, ShowSetup, 0, Data, P, FOffsetX, FOffsetY,
            FOrientation, @Msg, Pics, Opts);
      finally
        if Preview then
          EnableForms(Disabled);
      end;
    finally
      FreeInputs(Data, P, Pics, Opts);
    end;
    FLastMessage := QrpTakeMessage(Msg);
    FCancelled := not Result and (FLastMessage = QrpCancelMessage);
  finally
    QrpLeaveLibrary(Saved);
  end;
end;

function TQrpReport.Print: Boolean;
begin
  Result := Run(False, False);
end;

function TQrpReport.Preview: Boolean;
begin
  Result := Run(True, False);
end;

function TQrpReport.PageSetup: Boolean;
begin
  Result := Run(False, True);
end;

function TQrpReport.Export(const Format, Path: string): Boolean;
var
  Saved: TFPUExceptionMask;
  Request: TQrpExportRequest;
  Msg: PAnsiChar;
begin
  Msg := nil;
  Saved := QrpEnterLibrary;
  try
    FillChar(Request, SizeOf(Request), 0);
    Request.size := SizeOf(Request);
    Request.template_file := PAnsiChar(FTemplateFile);
    Request.config_file := PAnsiChar(FConfigFile);
    Request.settings_file := PAnsiChar(FSettingsFile);
    Request.format := PAnsiChar(Format);
    Request.path := PAnsiChar(Path);
    MakeInputs(Request.dataset, Request.params, Request.pictures, Request.options);
    try
      Result := qrp_export(@Request, @Msg);
    finally
      FreeInputs(Request.dataset, Request.params, Request.pictures, Request.options);
    end;
    FLastMessage := QrpTakeMessage(Msg);
    FCancelled := False;
  finally
    QrpLeaveLibrary(Saved);
  end;
end;

{ ---- TQrpPreviewPanel ---- }

var
  { The panel whose preview is shown: the library shows one at a time. }
  ShowingPanel: TQrpPreviewPanel = nil;

procedure PanelPreviewClosed(context: Pointer); cdecl;
begin
  try
    if (ShowingPanel <> nil) and (Pointer(ShowingPanel) = context) then
      ShowingPanel.PreviewClosed;
  except
    { An exception of the program's OnClose must not cross the library. }
    if Assigned(ApplicationHandleException) then
      ApplicationHandleException(nil);
  end;
end;

constructor TQrpPreviewPanel.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  BevelOuter := bvNone;
  Width := 320;
  Height := 240;
end;

destructor TQrpPreviewPanel.Destroy;
begin
  Application.RemoveAsyncCalls(Self);
  CloseQuietly;
  ReleaseInputs;
  if ShowingPanel = Self then
  begin
    qrp_set_preview_closed(nil, nil);
    ShowingPanel := nil;
  end;
  inherited Destroy;
end;

procedure TQrpPreviewPanel.SetReport(AValue: TQrpReport);
begin
  if FReport = AValue then
    Exit;
  if FReport <> nil then
    FReport.RemoveFreeNotification(Self);
  FReport := AValue;
  if FReport <> nil then
    FReport.FreeNotification(Self);
end;

procedure TQrpPreviewPanel.Notification(AComponent: TComponent; Operation: TOperation);
begin
  inherited Notification(AComponent, Operation);
  if (Operation = opRemove) and (AComponent = FReport) then
    FReport := nil;
end;

procedure TQrpPreviewPanel.ReleaseInputs;
begin
  FreeInputs(FData, FParams, FPictures, FOptions);
end;

procedure TQrpPreviewPanel.PreviewClosed;
begin
  FShown := False;
  FEvent.code := nil;
  FEvent.obj := nil;
  ReleaseInputs;
  Invalidate;
  if not FQuiet and Assigned(FOnClose) then
    FOnClose(Self);
end;

procedure TQrpPreviewPanel.CloseQuietly;
var
  Saved: TFPUExceptionMask;
begin
  if not FShown then
    Exit;
  FQuiet := True;
  Saved := QrpEnterLibrary;
  try
    if not qrp_close_preview() then
      PreviewClosed;  { gone already (with its window) }
  finally
    QrpLeaveLibrary(Saved);
    FQuiet := False;
  end;
end;

function TQrpPreviewPanel.ShowPreview: Boolean;
var
  Saved: TFPUExceptionMask;
  Control: TQrpControl;
  Event: TQrpEvent;
  Msg: PAnsiChar;
  Data: PQrpDataSet;
  P, Pics, Opts: PQrpStrings;
  Orientation: cint32;
begin
  Result := False;
  if csDesigning in ComponentState then
    Exit;
  if FReport = nil then
  begin
    FLastMessage := 'TQrpPreviewPanel: Report is not set';
    Exit;
  end;
  Msg := nil;
  Saved := QrpEnterLibrary;
  try
    FillChar(Control, SizeOf(Control), 0);
    Control.window := QrpControlWindow(Self);
    Control.width := ClientWidth;
    Control.height := ClientHeight;
    if Control.window = 0 then
    begin
      FLastMessage := 'TQrpPreviewPanel: the panel has no X11 window';
      Exit;
    end;
    FReport.MakeInputs(Data, P, Pics, Opts);
    if FReport.OrientationFromSettings then
      Orientation := -1
    else
      Orientation := FReport.Orientation;
    Event.code := nil;
    Event.obj := nil;
    if ShowingPanel <> Self then
    begin
      { Another panel's preview goes first, and that panel hears of it. }
      if ShowingPanel <> nil then
        ShowingPanel.CloseQuietly;
      ShowingPanel := Self;
      qrp_set_preview_closed(@PanelPreviewClosed, Self);
    end;
    Result := ShowNoFormReport(@Control, PAnsiChar(FReport.TemplateFile),
      PAnsiChar(FReport.ConfigFile), PAnsiChar(FReport.SettingsFile), Data, P, @Event, @Msg,
      Pics, Opts, FReport.OffsetX, FReport.OffsetY, Orientation, FShowSetup, 0);
    { The preview shown before is gone now, with its job: what it read goes. }
    ReleaseInputs;
    FLastMessage := QrpTakeMessage(Msg);
    if Result then
    begin
      FData := Data;
      FParams := P;
      FPictures := Pics;
      FOptions := Opts;
      FEvent := Event;
      FShown := True;
    end
    else
    begin
      FreeInputs(Data, P, Pics, Opts);
      FShown := False;
    end;
  finally
    QrpLeaveLibrary(Saved);
  end;
end;

function TQrpPreviewPanel.Print: Boolean;
var
  Saved: TFPUExceptionMask;
begin
  Result := FShown and Assigned(FEvent.code);
  if not Result then
    Exit;
  Saved := QrpEnterLibrary;
  try
    FEvent.code(FEvent.obj, Self);
  finally
    QrpLeaveLibrary(Saved);
  end;
end;

procedure TQrpPreviewPanel.Close;
var
  Saved: TFPUExceptionMask;
begin
  if not FShown then
    Exit;
  Saved := QrpEnterLibrary;
  try
    if not qrp_close_preview() then
      PreviewClosed;
  finally
    QrpLeaveLibrary(Saved);
  end;
end;

procedure TQrpPreviewPanel.DestroyWnd;
begin
  { The preview lives in the panel's native window: it goes with it, and
    comes again in the next one. }
  if FShown and not (csDestroying in ComponentState) then
  begin
    CloseQuietly;
    FReshow := True;
  end;
  inherited DestroyWnd;
end;

procedure TQrpPreviewPanel.CreateWnd;
begin
  inherited CreateWnd;
  if FReshow then
  begin
    FReshow := False;
    { Once the new handle has its native window (the widget set realises it
      after CreateWnd). }
    Application.QueueAsyncCall(@Reshow, 0);
  end;
end;

procedure TQrpPreviewPanel.Reshow(Data: PtrInt);
begin
  if HandleAllocated and not (csDestroying in ComponentState) then
    ShowPreview;
end;

procedure TQrpPreviewPanel.Paint;
var
  R: TRect;
  Placeholder: string;
begin
  if csDesigning in ComponentState then
  begin
    { The form designer: a placeholder, never the library's windows. }
    R := ClientRect;
    Canvas.Brush.Color := clWhite;
    Canvas.FillRect(R);
    Canvas.Pen.Color := clGray;
    Canvas.Pen.Style := psDash;
    Canvas.Frame(R);
    Placeholder := 'QuorReportPrint ' + Name;
    Canvas.Font.Color := clGray;
    Canvas.TextOut((R.Right - Canvas.TextWidth(Placeholder)) div 2,
      (R.Bottom - Canvas.TextHeight(Placeholder)) div 2, Placeholder);
    Exit;
  end;
  inherited Paint;
end;

end.
