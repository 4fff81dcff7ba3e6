{ Prints the list sample to PDF through the Free Pascal unit: once with rows
  the library reads from the sample's CSV file, once with rows of a TDataSet
  (TMemDataset) through the cursor callbacks; lists the sample's columns into
  TStrings. Checks every answer and the PDF files the built-in printer wrote
  (run with QRP_PRINTERS=pdf and QRP_PDF_DIR set to an empty folder).

    print_list SAMPLES_DIR }
program print_list;

{$mode objfpc}{$H+}

uses
  cwstring, Classes, SysUtils, DB, memds, quorreportprint;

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

function PdfFiles(const Dir: string): TStringList;
var
  Found: TSearchRec;
begin
  Result := TStringList.Create;
  if FindFirst(IncludeTrailingPathDelimiter(Dir) + '*.pdf', faAnyFile, Found) = 0 then
  try
    repeat
      Result.Add(IncludeTrailingPathDelimiter(Dir) + Found.Name);
    until FindNext(Found) <> 0;
  finally
    FindClose(Found);
  end;
end;

function StartsAsPdf(const FileName: string): Boolean;
var
  F: TFileStream;
  Head: array[0..4] of AnsiChar;
begin
  F := TFileStream.Create(FileName, fmOpenRead);
  try
    Result := (F.Read(Head, 5) = 5) and (Head = '%PDF-');
  finally
    F.Free;
  end;
end;

function MakeRows: TMemDataset;
const
  Codes: array[0..2] of string = ('P0001', 'P0002', 'P0003');
  Amounts: array[0..2] of Currency = (12.5, 7.25, 100);
var
  i: Integer;
  Sum: Currency;
begin
  Result := TMemDataset.Create(nil);
  Result.FieldDefs.Add('CODE', ftString, 10);
  Result.FieldDefs.Add('AMOUNT', ftCurrency);
  Result.FieldDefs.Add('YEARSUM', ftFloat);
  Result.FieldDefs.Add('NOTE', ftString, 20);
  Result.CreateTable;
  Result.Open;
  Sum := 0;
  for i := 0 to High(Codes) do
  begin
    Sum := Sum + Amounts[i];
    Result.Append;
    Result.FieldByName('CODE').AsString := Codes[i];
    Result.FieldByName('AMOUNT').AsCurrency := Amounts[i];
    Result.FieldByName('YEARSUM').AsFloat := Sum;
    if i = 1 then
      Result.FieldByName('NOTE').Clear
    else
      Result.FieldByName('NOTE').AsString := '第' + IntToStr(i + 1) + '笔';
    Result.Post;
  end;
end;

var
  Samples, Blank, Config, Settings, PdfDir: string;
  Params: TStringList;
  List, Map: TStringList;
  QParams: PQrpStrings;
  Rows: PQrpDataSet;
  Mem: TMemDataset;
  Msg: PAnsiChar;
  Pdfs: TStringList;
  Control: TQrpControl;
  Event: TQrpEvent;
  Request: TQrpExportRequest;
  Workbook: string;
  i: Integer;
begin
  if ParamCount <> 1 then
  begin
    WriteLn(StdErr, 'usage: print_list SAMPLES_DIR');
    Halt(2);
  end;
  Samples := IncludeTrailingPathDelimiter(ParamStr(1));
  Blank := Samples + 'blank.rav';
  Config := Samples + 'list/report.xml';
  Settings := Samples + 'list/settings.xml';
  PdfDir := GetEnvironmentVariable('QRP_PDF_DIR');
  Msg := nil;

  Check(StrPas(qrp_version()) = QRP_VERSION_STRING,
    'library ' + StrPas(qrp_version()) + ', unit ' + QRP_VERSION_STRING);

  List := TStringList.Create;
  Map := TStringList.Create;
  QrpGetConfigFieldList(Config, List, Map);
  Check((List.Count = 4) and (List[0] = '1编号') and (List[3] = '0备注'),
    'columns: ' + List.CommaText);
  Check(Map.Values['AMOUNT'] = '本期', 'field map: ' + Map.CommaText);

  Params := TStringList.Create;
  Params.Add('Operator=张三');
  QParams := QrpStringsFromTStrings(Params);
  Check(StrPas(qrp_strings_value(QParams, 'operator')) = '张三', 'TStrings as QrpStrings');

  Rows := qrp_dataset_open_csv(PAnsiChar(Samples + 'list/data.csv'), @Msg);
  Check(Rows <> nil, 'CSV rows ' + QrpTakeMessage(Msg));
  Check(PrintReport(PAnsiChar(Blank), PAnsiChar(Config), PAnsiChar(Settings), False, False, 0,
    Rows, QParams, @Msg, nil), 'PrintReport with CSV rows ' + QrpTakeMessage(Msg));
  qrp_dataset_free(Rows);

  { qrp_export: a workbook beside the PDFs' folder, not through the printer. }
  Workbook := IncludeTrailingPathDelimiter(GetTempDir(False)) + 'qrp-pascal-' +
    IntToStr(GetProcessID) + '.xlsx';
  Rows := qrp_dataset_open_csv(PAnsiChar(Samples + 'list/data.csv'), @Msg);
  FillChar(Request, SizeOf(Request), 0);
  Request.size := SizeOf(Request);
  Request.template_file := PAnsiChar(Blank);
  Request.config_file := PAnsiChar(Config);
  Request.settings_file := PAnsiChar(Settings);
  Request.dataset := Rows;
  Request.format := 'xlsx';
  Request.path := PAnsiChar(Workbook);
  Check(qrp_export(@Request, @Msg) and FileExists(Workbook),
    'qrp_export to ' + Workbook + ' ' + QrpTakeMessage(Msg));
  DeleteFile(Workbook);
  qrp_dataset_free(Rows);

  Mem := MakeRows;
  Rows := QrpDataSetFromTDataSet(Mem);
  Check(qrp_dataset_field_count(Rows) = 4, 'TDataSet fields');
  Check(qrp_dataset_field_type(Rows, 1) = QRP_FIELD_CURRENCY, 'currency field');
  Check(PrintReportEx(PAnsiChar(Blank), PAnsiChar(Config), PAnsiChar(Settings), False, False, 0,
    Rows, QParams, 0, 0, 0, @Msg, nil, nil), 'PrintReportEx with TDataSet rows ' + QrpTakeMessage(Msg));
  qrp_dataset_free(Rows);
  Mem.Free;

  Check(not PrintReport(PAnsiChar(Samples + 'missing.rav'), PAnsiChar(Config), PAnsiChar(Settings),
    False, False, 0, nil, nil, @Msg, nil) and (QrpTakeMessage(Msg) = '打印报表模板文件不存在！'),
    'a missing template fails with its message');
  Check(Pos('missing.rav', StrPas(qrp_last_error())) > 0, 'the cause names the file: ' + StrPas(qrp_last_error()));
  { The embedded preview needs a window of the host: a control that names
    none is a control error, and the event is not written. }
  FillChar(Control, SizeOf(Control), 0);
  Event.code := nil;
  Event.obj := Pointer(1);
  Check(not ShowNoFormReport(@Control, PAnsiChar(Blank), PAnsiChar(Config), PAnsiChar(Settings),
    nil, nil, @Event, @Msg, nil, nil, 0, 0, -1, False, 0) and
    (QrpTakeMessage(Msg) = '报表打印控件调用出错！') and (Event.obj = Pointer(1)),
    'ShowNoFormReport without a window');
  qrp_process_events(0);

  try
    QrpGetConfigFieldList(Samples + 'missing.xml', nil, nil);
    Check(False, 'a missing configuration raises');
  except
    on E: EQrpError do
      Check((Pos('配置文件不存在！', E.Message) = 1) and (E.Cause <> ''),
        'EQrpError: ' + E.Message);
  end;

  qrp_strings_free(QParams);
  Params.Free;
  List.Free;
  Map.Free;

  Pdfs := PdfFiles(PdfDir);
  Check(Pdfs.Count = 2, IntToStr(Pdfs.Count) + ' PDF files in ' + PdfDir);
  for i := 0 to Pdfs.Count - 1 do
    Check(StartsAsPdf(Pdfs[i]), Pdfs[i]);
  Pdfs.Free;

  if Failures > 0 then
  begin
    WriteLn(StdErr, Failures, ' checks failed');
    Halt(1);
  end;
end.
