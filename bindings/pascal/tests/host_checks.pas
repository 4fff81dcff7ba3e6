{ What a Free Pascal host expects of the unit and the library, checked
  against the library of a build tree (run with QRP_PRINTERS=pdf and
  QRP_PDF_DIR set to an empty folder; LANG may be anything, C included):

  - the TDataSet helper reads the rows with the controls disabled (a bound
    control hears of no row) and leaves the record that was current;
  - a wide-string field reaches the library as UTF-8 whatever LANG is;
  - with the exceptions FPC programs unmask (invalid operation, division by
    zero, overflow), two prints and an embedded preview leave the host's
    exception mask as it was, and the host is told of the preview's close.

    host_checks SAMPLES_DIR }
program host_checks;

{$mode objfpc}{$H+}

uses
  Classes, SysUtils, DB, BufDataset, Math, Process, quorreportprint;

var
  Failures: Integer = 0;

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
    WriteLn('ok: ', What)
  else
  begin
    WriteLn(StdErr, 'FAILED: ', What);
    Inc(Failures);
  end;
end;

type
  { A control bound to the dataset, as a DBGrid is: it counts what it hears. }
  TCountingLink = class(TDataLink)
  public
    Heard: Integer;
  protected
    procedure RecordChanged(Field: TField); override;
    procedure DataSetScrolled(Distance: Integer); override;
    procedure DataSetChanged; override;
  end;

procedure TCountingLink.RecordChanged(Field: TField);
begin
  Inc(Heard);
end;

procedure TCountingLink.DataSetScrolled(Distance: Integer);
begin
  Inc(Heard);
end;

procedure TCountingLink.DataSetChanged;
begin
  Inc(Heard);
end;

const
  RowCount = 60;

function MakeRows: TBufDataset;
var
  i: Integer;
  Sum: Currency;
begin
  {$push}{$warn 4046 off}  { TBufDataset leaves blobs abstract; these rows have none }
  Result := TBufDataset.Create(nil);
  {$pop}
  Result.FieldDefs.Add('CODE', ftWideString, 10);
  Result.FieldDefs.Add('AMOUNT', ftCurrency);
  Result.FieldDefs.Add('YEARSUM', ftFloat);
  Result.FieldDefs.Add('NOTE', ftString, 20);
  Result.CreateDataset;
  Result.Open;
  Sum := 0;
  for i := 1 to RowCount do
  begin
    Sum := Sum + i;
    Result.Append;
    { Built from code points: no code page of the source or the system between. }
    Result.FieldByName('CODE').AsUnicodeString := UnicodeString(#$5BBD) + UnicodeString(Format('W%.4d', [i]));
    Result.FieldByName('AMOUNT').AsCurrency := i;
    Result.FieldByName('YEARSUM').AsFloat := Sum;
    Result.FieldByName('NOTE').AsString := 'note';
    Result.Post;
  end;
end;

function PdfTexts(const Dir: string): string;
var
  Found: TSearchRec;
  Text: string;
begin
  Result := '';
  if FindFirst(IncludeTrailingPathDelimiter(Dir) + '*.pdf', faAnyFile, Found) = 0 then
  try
    repeat
      RunCommand('pdftotext', [IncludeTrailingPathDelimiter(Dir) + Found.Name, '-'], Text);
      Result := Result + Text;
    until FindNext(Found) <> 0;
  finally
    FindClose(Found);
  end;
end;

function PdfCount(const Dir: string): Integer;
var
  Found: TSearchRec;
begin
  Result := 0;
  if FindFirst(IncludeTrailingPathDelimiter(Dir) + '*.pdf', faAnyFile, Found) = 0 then
  try
    repeat
      Inc(Result);
    until FindNext(Found) <> 0;
  finally
    FindClose(Found);
  end;
end;

function MaskText(const M: TFPUExceptionMask): string;
var
  E: TFPUException;
begin
  Result := '';
  for E in M do
    Result := Result + IntToStr(Ord(E)) + ' ';
end;

var
  PreviewCloses: Integer = 0;

procedure Closed(context: Pointer); cdecl;
begin
  Inc(PreviewCloses);
end;

var
  Samples, Blank, Config, Settings, PdfDir, Texts: string;
  Mem: TBufDataset;
  Source: TDataSource;
  Link: TCountingLink;
  Rows: PQrpDataSet;
  Msg: PAnsiChar;
  HostMask: TFPUExceptionMask;
  Control: TQrpControl;
  Event: TQrpEvent;
  Shown: Boolean;
  i: Integer;
begin
  if ParamCount <> 1 then
  begin
    WriteLn(StdErr, 'usage: host_checks SAMPLES_DIR');
    Halt(2);
  end;
  Samples := IncludeTrailingPathDelimiter(ParamStr(1));
  Blank := Samples + 'blank.rav';
  Config := Samples + 'list/report.xml';
  Settings := Samples + 'list/settings.xml';
  PdfDir := GetEnvironmentVariable('QRP_PDF_DIR');
  Msg := nil;

  { The exceptions a Free Pascal program traps: the unit leaves the program's
    mask as the runtime made it (the library masks what it needs itself). }
  Check(GetExceptionMask = [exDenormalized, exUnderflow, exPrecision],
    'the program''s mask as FPC made it: ' + MaskText(GetExceptionMask));
  SetExceptionMask([exDenormalized, exUnderflow, exPrecision]);
  HostMask := GetExceptionMask;

  Mem := MakeRows;
  Source := TDataSource.Create(nil);
  Source.DataSet := Mem;
  Link := TCountingLink.Create;
  Link.DataSource := Source;
  Mem.RecNo := 17;
  Link.Heard := 0;

  Rows := QrpDataSetFromTDataSet(Mem);
  for i := 1 to 2 do
  begin
    Check(PrintReport(PAnsiChar(Blank), PAnsiChar(Config), PAnsiChar(Settings), False, False, 0,
      Rows, nil, @Msg, nil), 'print ' + IntToStr(i) + ' ' + QrpTakeMessage(Msg) + ' ' +
      StrPas(qrp_last_error()));
    Check(GetExceptionMask = HostMask, 'the host''s mask after print ' + IntToStr(i) + ': ' +
      MaskText(GetExceptionMask) + 'for ' + MaskText(HostMask));
    Check(Mem.RecNo = 17, 'the current record after print ' + IntToStr(i) + ': ' + IntToStr(Mem.RecNo));
    Check(not Mem.ControlsDisabled, 'the controls enabled again after print ' + IntToStr(i));
  end;
  { A bound grid hears at most of the return to its record, never of each row. }
  Check(Link.Heard <= 4, 'the bound control heard ' + IntToStr(Link.Heard) + ' times of ' +
    IntToStr(2 * RowCount) + ' rows read');

  Texts := PdfTexts(PdfDir);
  Check(Pos(UTF8Encode(UnicodeString(#$5BBD)) + 'W0017', Texts) > 0,
    'the wide-string field printed as itself (LANG=' + GetEnvironmentVariable('LANG') +
    ', LC_ALL=' + GetEnvironmentVariable('LC_ALL') + ')');
  Check(Pos('W0060', Texts) > 0, 'the last row printed');

  { The embedded preview, shown only with an X server: a control that names no
    window is a control error, with the host's mask unchanged all the same. }
  qrp_set_preview_closed(@Closed, nil);
  FillChar(Control, SizeOf(Control), 0);
  Event.code := nil;
  Event.obj := nil;
  Shown := ShowNoFormReport(@Control, PAnsiChar(Blank), PAnsiChar(Config), PAnsiChar(Settings),
    Rows, nil, @Event, @Msg, nil, nil, 0, 0, -1, False, 0);
  Check(not Shown and (QrpTakeMessage(Msg) = '报表打印控件调用出错！'), 'a preview without a window');
  Check(GetExceptionMask = HostMask, 'the host''s mask after the preview request');
  Check(not qrp_close_preview() and (PreviewCloses = 0), 'no preview to close');
  qrp_process_events(0);
  Check(GetExceptionMask = HostMask, 'the host''s mask after the window events');
  qrp_set_preview_closed(nil, nil);

  qrp_dataset_free(Rows);
  Check(Mem.RecNo = 17, 'the current record after the dataset went');
  Link.Free;
  Source.Free;
  Mem.Free;
  Check(PdfCount(PdfDir) = 2, IntToStr(PdfCount(PdfDir)) + ' PDF files in ' + PdfDir);

  if Failures > 0 then
  begin
    WriteLn(StdErr, Failures, ' checks failed');
    Halt(1);
  end;
end.
