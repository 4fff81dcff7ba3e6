{ QuorReportPrint for Free Pascal and Lazarus: the C interface of
  libquorreportprint.so.1 (cdecl, linked to the shared library), with helpers
  that hand a TStrings to the library as a QrpStrings list and a TDataSet as a
  dataset read through the cursor callbacks.

  Texts are UTF-8 (the default string code page of FPC programs on Linux).
  A message argument (Msg) is a PAnsiChar variable that starts as nil; the
  library frees the old value and stores a malloc()ed one: read and release
  it with QrpTakeMessage. }
unit quorreportprint;

{$mode objfpc}{$H+}
{$packrecords c}

interface

uses
  ctypes, Classes, SysUtils, DB, Math;

const
  QrpLibrary = 'quorreportprint';

  QRP_VERSION_MAJOR = 0;
  QRP_VERSION_MINOR = 1;
  QRP_VERSION_PATCH = 0;
  QRP_VERSION_STRING = '0.1.0';

  QRP_FIELD_STRING = 0;
  QRP_FIELD_INTEGER = 1;
  QRP_FIELD_FLOAT = 2;
  QRP_FIELD_CURRENCY = 3;
  QRP_FIELD_DATETIME = 4;
  QRP_FIELD_BOOLEAN = 5;

  { The message of a page setup the user cancelled. }
  QrpCancelMessage = '@cancel@';

type
  { C bool is one byte. }
  TQrpBool = Boolean;
  PQrpStrings = type Pointer;
  PPQrpStrings = ^PQrpStrings;
  PQrpDataSet = type Pointer;
  TQrpFieldType = cint;

  TQrpCursor = record
    obj: Pointer;
    field_count: function(obj: Pointer): cint; cdecl;
    field_name: function(obj: Pointer; index: cint): PAnsiChar; cdecl;
    field_type: function(obj: Pointer; index: cint): TQrpFieldType; cdecl;
    first: function(obj: Pointer): cint; cdecl;
    next: function(obj: Pointer): cint; cdecl;
    eof: function(obj: Pointer): TQrpBool; cdecl;
    value: function(obj: Pointer; index: cint): PAnsiChar; cdecl;
    release: procedure(obj: Pointer); cdecl;
  end;
  PQrpCursor = ^TQrpCursor;

  { A failed request: the library's message, and the precise cause and the
    code that qrp_last_error and qrp_last_error_code gave for it (Code is
    QRP_OK when the binding itself raised). }
  EQrpError = class(Exception)
  public
    Cause: string;
    Code: cint;
    constructor CreateFromRequest(const AMessage: string);
  end;

function qrp_version: PAnsiChar; cdecl; external QrpLibrary;
procedure qrp_free(p: Pointer); cdecl; external QrpLibrary;

function qrp_strings_new: PQrpStrings; cdecl; external QrpLibrary;
procedure qrp_strings_free(list: PQrpStrings); cdecl; external QrpLibrary;
procedure qrp_strings_add(list: PQrpStrings; line: PAnsiChar); cdecl; external QrpLibrary;
procedure qrp_strings_clear(list: PQrpStrings); cdecl; external QrpLibrary;
function qrp_strings_count(list: PQrpStrings): cint; cdecl; external QrpLibrary;
function qrp_strings_get(list: PQrpStrings; index: cint): PAnsiChar; cdecl; external QrpLibrary;
function qrp_strings_value(list: PQrpStrings; name: PAnsiChar): PAnsiChar; cdecl; external QrpLibrary;

function qrp_dataset_new: PQrpDataSet; cdecl; external QrpLibrary;
function qrp_dataset_add_field(ds: PQrpDataSet; name: PAnsiChar; ftype: TQrpFieldType): cint; cdecl; external QrpLibrary;
function qrp_dataset_append(ds: PQrpDataSet; values: PPAnsiChar): cint; cdecl; external QrpLibrary;
function qrp_dataset_open_csv(path: PAnsiChar; msg: PPAnsiChar): PQrpDataSet; cdecl; external QrpLibrary;
{ The same in a named encoding: nil, '' or 'auto' reads UTF-8 (with or
  without byte order mark) as UTF-8 and any other file as GB18030; 'UTF-8',
  'GB18030', 'GBK' or any name iconv knows fixes it. }
function qrp_dataset_open_csv_ex(path, encoding: PAnsiChar; msg: PPAnsiChar): PQrpDataSet; cdecl; external QrpLibrary;
function qrp_dataset_open_sqlite(database, query: PAnsiChar; msg: PPAnsiChar): PQrpDataSet; cdecl; external QrpLibrary;
procedure qrp_dataset_free(ds: PQrpDataSet); cdecl; external QrpLibrary;
function qrp_dataset_field_count(ds: PQrpDataSet): cint; cdecl; external QrpLibrary;
function qrp_dataset_field_name(ds: PQrpDataSet; index: cint): PAnsiChar; cdecl; external QrpLibrary;
function qrp_dataset_field_type(ds: PQrpDataSet; index: cint): cint; cdecl; external QrpLibrary;
function qrp_dataset_record_count(ds: PQrpDataSet): cint; cdecl; external QrpLibrary;
function qrp_dataset_active(ds: PQrpDataSet): TQrpBool; cdecl; external QrpLibrary;
function qrp_dataset_open(ds: PQrpDataSet; msg: PPAnsiChar): cint; cdecl; external QrpLibrary;
procedure qrp_dataset_close(ds: PQrpDataSet); cdecl; external QrpLibrary;
function qrp_dataset_position(ds: PQrpDataSet): cint; cdecl; external QrpLibrary;
function qrp_dataset_move_to(ds: PQrpDataSet; position: cint): cint; cdecl; external QrpLibrary;
function qrp_dataset_sort(ds: PQrpDataSet; expression: PAnsiChar; msg: PPAnsiChar): cint; cdecl; external QrpLibrary;
function qrp_dataset_index_field_names(ds: PQrpDataSet): PAnsiChar; cdecl; external QrpLibrary;
function qrp_dataset_text(ds: PQrpDataSet; position, field: cint): PAnsiChar; cdecl; external QrpLibrary;
function qrp_dataset_new_cursor(cursor: PQrpCursor): PQrpDataSet; cdecl; external QrpLibrary;

function SetConfigFieldTitle(ConfigFile: PAnsiChar; Titles: PQrpStrings; Msg: PPAnsiChar): TQrpBool; cdecl; external QrpLibrary;
function SetConfigIndexTitle(ConfigFile: PAnsiChar; Titles: PQrpStrings; Msg: PPAnsiChar): TQrpBool; cdecl; external QrpLibrary;
function GetConfigFieldList(ConfigFile: PAnsiChar; List, Map: PPQrpStrings; Msg: PPAnsiChar): TQrpBool; cdecl; external QrpLibrary;
function SetConfigFieldList(ConfigFile, States: PAnsiChar; Msg: PPAnsiChar): TQrpBool; cdecl; external QrpLibrary;
function ConfigAdjustPos(ConfigFile: PAnsiChar; Reserved: cint32): TQrpBool; cdecl; external QrpLibrary;

function PrintReport(TemplateFile, ConfigFile, SettingsFile: PAnsiChar; Preview, ShowSetup: TQrpBool;
  Reserved: cint32; DataSet: PQrpDataSet; Params: PQrpStrings; Msg: PPAnsiChar;
  Pictures: PQrpStrings): TQrpBool; cdecl; external QrpLibrary;
function PrintReportEx(TemplateFile, ConfigFile, SettingsFile: PAnsiChar; Preview, ShowSetup: TQrpBool;
  Reserved: cint32; DataSet: PQrpDataSet; Params: PQrpStrings; OffsetX, OffsetY: cdouble;
  Orientation: cint32; Msg: PPAnsiChar; Pictures, Options: PQrpStrings): TQrpBool; cdecl; external QrpLibrary;
function CheckPrinter(SettingsFile: PAnsiChar; Msg: PPAnsiChar): TQrpBool; cdecl; external QrpLibrary;

type
  { What qrp_export writes and where: Format 'pdf', 'png' (Path a pattern
    with one %d for the page number) or 'xlsx'. Set size to
    SizeOf(TQrpExportRequest). Any number of threads may export at once. }
  TQrpExportRequest = record
    size: csize_t;
    template_file: PAnsiChar;
    config_file: PAnsiChar;
    settings_file: PAnsiChar;
    dataset: PQrpDataSet;
    params: PQrpStrings;
    pictures: PQrpStrings;
    options: PQrpStrings;
    format: PAnsiChar;
    path: PAnsiChar;
  end;
  PQrpExportRequest = ^TQrpExportRequest;

function qrp_export(Request: PQrpExportRequest; Msg: PPAnsiChar): TQrpBool; cdecl; external QrpLibrary;

type
  { The print event of an embedded preview: Code(Obj, Sender) prints the
    previewed report; Obj is a handle checked on every call. }
  TQrpEventCode = procedure(obj, sender: Pointer); cdecl;
  TQrpEvent = record
    code: TQrpEventCode;
    obj: Pointer;
  end;
  PQrpEvent = ^TQrpEvent;

  { The host's control that receives the embedded preview: a QWidget * of a
    Qt host (widget), else a native X11 window id (window), with its client
    size at the call. }
  TQrpControl = record
    widget: Pointer;
    window: culong;
    width, height: cint;
  end;
  PQrpControl = ^TQrpControl;

function ShowNoFormReport(HostControl: PQrpControl; TemplateFile, ConfigFile, SettingsFile: PAnsiChar;
  DataSet: PQrpDataSet; Params: PQrpStrings; PrintEvent: PQrpEvent; Msg: PPAnsiChar;
  Pictures, Options: PQrpStrings; OffsetX, OffsetY: cdouble; Orientation: cint32;
  ShowSetup: TQrpBool; Reserved: cint32): TQrpBool; cdecl; external QrpLibrary;
{ Runs the library's pending window events for at most max_ms milliseconds;
  for a host whose loop is neither Qt's nor GLib's, while a preview is shown. }
procedure qrp_process_events(max_ms: cint); cdecl; external QrpLibrary;

type
  { Called with its context each time the shown embedded preview closes
    because its user closed it (Escape, Alt+C) or qrp_close_preview was
    called; not when the next ShowNoFormReport replaces it or the host
    destroys its control. Runs once the preview is gone. }
  TQrpPreviewClosed = procedure(context: Pointer); cdecl;

procedure qrp_set_preview_closed(closed: TQrpPreviewClosed; context: Pointer); cdecl; external QrpLibrary;
{ Closes the shown embedded preview as its user would; False when none is shown. }
function qrp_close_preview: TQrpBool; cdecl; external QrpLibrary;
function qrp_preview_shown: TQrpBool; cdecl; external QrpLibrary;

const
  QRP_LOG_WARNING = 1;
  QRP_LOG_ERROR = 2;

type
  TQrpLogFunction = procedure(ctx: Pointer; level: cint; text: PAnsiChar); cdecl;

{ The precise cause of the last failed call on this thread ('' when none failed). }
function qrp_last_error: PAnsiChar; cdecl; external QrpLibrary;

{ The code of that failure, and a code's name ('QRP_ERROR_DATA'). The numbers
  never change; treat a code this unit does not know like QRP_ERROR_INTERNAL. }
const
  QRP_OK = 0;
  QRP_ERROR_INTERNAL = 1;
  QRP_ERROR_OUT_OF_MEMORY = 2;
  QRP_ERROR_INVALID_ARGUMENT = 3;
  QRP_ERROR_FILE_MISSING = 4;
  QRP_ERROR_IO = 5;
  QRP_ERROR_XML_MALFORMED = 6;
  QRP_ERROR_TEMPLATE = 7;
  QRP_ERROR_DATA = 8;
  QRP_ERROR_LIMIT = 9;
  QRP_ERROR_NO_PRINTER = 10;
  QRP_ERROR_PRINT_FAILED = 11;
  QRP_ERROR_CANCELLED = 12;
  QRP_ERROR_NO_WINDOW = 13;
function qrp_last_error_code: cint; cdecl; external QrpLibrary;
function qrp_error_name(code: cint): PAnsiChar; cdecl; external QrpLibrary;
procedure qrp_set_log(log: TQrpLogFunction; ctx: Pointer); cdecl; external QrpLibrary;

{ The floating-point exception mask of the caller, saved, with every
  exception masked until QrpLeaveLibrary puts it back (the exceptions raised
  meanwhile are dropped, so putting it back raises nothing). The library
  computes as C code does, with every exception masked; FPC programs unmask
  invalid operation, division by zero and overflow. }
function QrpEnterLibrary: TFPUExceptionMask;
procedure QrpLeaveLibrary(const Saved: TFPUExceptionMask);

{ The message the library stored in Msg ('' for nil), which is freed and reset to nil. }
function QrpTakeMessage(var Msg: PAnsiChar): string;

{ A new QrpStrings with the lines of S; the caller frees it with
  qrp_strings_free. nil for a nil S. }
function QrpStringsFromTStrings(S: TStrings): PQrpStrings;
{ Replaces the lines of S by those of List. }
procedure QrpStringsToTStrings(List: PQrpStrings; S: TStrings);

{ The library's field type for a TField's data type. }
function QrpFieldTypeOf(DataType: TFieldType): TQrpFieldType;

{ A dataset over an open TDataSet, read by the library through the cursor
  callbacks (First, Next, EOF, the current record's fields as texts). Each
  read of the rows runs with the dataset's controls disabled (a bound grid
  neither follows nor repaints) and ends on the record that was current
  before it. Wide-string fields reach the library as UTF-8 whatever the
  system's code page (LANG) is; other string fields go as their bytes. The
  TDataSet stays the caller's and must outlive the dataset; free the dataset
  with qrp_dataset_free. Such a dataset cannot be sorted by the library: a
  report's sort order applies to datasets of the library's own. }
function QrpDataSetFromTDataSet(DataSet: TDataSet): PQrpDataSet;

{ The columns of a configuration into two TStrings ("1TITLE" / "0TITLE" lines
  and FIELD=TITLE lines); raises EQrpError with the library's message. }
procedure QrpGetConfigFieldList(const ConfigFile: string; List, Map: TStrings);

implementation

function QrpEnterLibrary: TFPUExceptionMask;
begin
  Result := GetExceptionMask;
  SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow,
    exPrecision]);
end;

procedure QrpLeaveLibrary(const Saved: TFPUExceptionMask);
begin
  { A flag the library left raised would trap at once under the caller's mask. }
  ClearExceptions(False);
  SetExceptionMask(Saved);
end;

constructor EQrpError.CreateFromRequest(const AMessage: string);
begin
  Cause := StrPas(qrp_last_error());
  Code := qrp_last_error_code();
  if (Cause <> '') and (Cause <> AMessage) then
    inherited Create(AMessage + ' (' + Cause + ')')
  else
    inherited Create(AMessage);
end;

function QrpTakeMessage(var Msg: PAnsiChar): string;
begin
  if Msg = nil then
    Exit('');
  Result := StrPas(Msg);
  qrp_free(Msg);
  Msg := nil;
end;

function QrpStringsFromTStrings(S: TStrings): PQrpStrings;
var
  i: Integer;
begin
  if S = nil then
    Exit(nil);
  Result := qrp_strings_new();
  for i := 0 to S.Count - 1 do
    qrp_strings_add(Result, PAnsiChar(AnsiString(S[i])));
end;

procedure QrpStringsToTStrings(List: PQrpStrings; S: TStrings);
var
  i: Integer;
begin
  S.BeginUpdate;
  try
    S.Clear;
    for i := 0 to qrp_strings_count(List) - 1 do
      S.Add(StrPas(qrp_strings_get(List, i)));
  finally
    S.EndUpdate;
  end;
end;

function QrpFieldTypeOf(DataType: TFieldType): TQrpFieldType;
begin
  case DataType of
    ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint:
      Result := QRP_FIELD_INTEGER;
    ftFloat:
      Result := QRP_FIELD_FLOAT;
    ftCurrency, ftBCD, ftFMTBcd:
      Result := QRP_FIELD_CURRENCY;
    ftDate, ftTime, ftDateTime, ftTimeStamp:
      Result := QRP_FIELD_DATETIME;
    ftBoolean:
      Result := QRP_FIELD_BOOLEAN;
  else
    Result := QRP_FIELD_STRING;
  end;
end;

type
  { The object behind the cursor callbacks of one TDataSet. A read of the
    rows begins with First and ends when EOF is reached or the dataset is
    released: the controls are disabled and the current record kept meanwhile. }
  TQrpDataSetCursor = class
  private
    FDataSet: TDataSet;
    FNames: array of RawByteString;
    FTexts: array of RawByteString; { the current record's texts, kept until the next move }
    FFormat: TFormatSettings;
    FReading: Boolean;  { between First and the end of the rows }
    FEnded: Boolean;    { the rows were read to their end: EOF until the next First }
    FMark: TBookmark;   { the record current before the read }
    function TextOf(Field: TField): RawByteString;
    procedure BeginRead;
    procedure EndRead;
  public
    Cursor: TQrpCursor;
    constructor Create(DataSet: TDataSet);
    destructor Destroy; override;
  end;

{ A text as the library takes it: UTF-8 bytes, never converted to the
  system's code page on the way. }
function AsUtf8(const S: RawByteString): RawByteString;
begin
  Result := S;
  UniqueString(Result);
  SetCodePage(Result, CP_UTF8, False);
end;

constructor TQrpDataSetCursor.Create(DataSet: TDataSet);
var
  i: Integer;
begin
  FDataSet := DataSet;
  SetLength(FNames, DataSet.FieldCount);
  SetLength(FTexts, DataSet.FieldCount);
  for i := 0 to DataSet.FieldCount - 1 do
    FNames[i] := AsUtf8(DataSet.Fields[i].FieldName);
  FFormat := DefaultFormatSettings;
  FFormat.DecimalSeparator := '.';
  FFormat.ThousandSeparator := #0;
end;

destructor TQrpDataSetCursor.Destroy;
begin
  EndRead;
  inherited Destroy;
end;

procedure TQrpDataSetCursor.BeginRead;
begin
  if FReading then
    Exit;
  FDataSet.DisableControls;
  FReading := True;
  if not FDataSet.IsEmpty then
    FMark := FDataSet.GetBookmark;
end;

procedure TQrpDataSetCursor.EndRead;
begin
  if not FReading then
    Exit;
  FReading := False;
  try
    if (FMark <> nil) and FDataSet.BookmarkValid(FMark) then
      FDataSet.GotoBookmark(FMark);
  finally
    if FMark <> nil then
      FDataSet.FreeBookmark(FMark);
    FMark := nil;
    FDataSet.EnableControls;
  end;
end;

function TQrpDataSetCursor.TextOf(Field: TField): RawByteString;
begin
  case Field.DataType of
    ftWideString, ftFixedWideChar, ftWideMemo:
      Exit(UTF8Encode(Field.AsUnicodeString));
  end;
  case QrpFieldTypeOf(Field.DataType) of
    QRP_FIELD_INTEGER:
      Result := IntToStr(Field.AsLargeInt);
    QRP_FIELD_FLOAT:
      Result := FloatToStr(Field.AsFloat, FFormat);
    QRP_FIELD_CURRENCY:
      Result := CurrToStr(Field.AsCurrency, FFormat);
    QRP_FIELD_DATETIME:
      Result := FormatDateTime('yyyy"-"mm"-"dd"T"hh":"nn":"ss', Field.AsDateTime, FFormat);
    QRP_FIELD_BOOLEAN:
      if Field.AsBoolean then Result := 'true' else Result := 'false';
  else
    Result := Field.AsString;
  end;
  Result := AsUtf8(Result);
end;

{ The callbacks. No exception may cross into the library: each answers an
  error instead. }

function CursorFieldCount(obj: Pointer): cint; cdecl;
begin
  Result := Length(TQrpDataSetCursor(obj).FNames);
end;

function CursorFieldName(obj: Pointer; index: cint): PAnsiChar; cdecl;
begin
  with TQrpDataSetCursor(obj) do
    if (index < 0) or (index >= Length(FNames)) then
      Result := nil
    else
      Result := PAnsiChar(FNames[index]);
end;

function CursorFieldType(obj: Pointer; index: cint): TQrpFieldType; cdecl;
begin
  try
    Result := QrpFieldTypeOf(TQrpDataSetCursor(obj).FDataSet.Fields[index].DataType);
  except
    Result := QRP_FIELD_STRING;
  end;
end;

function CursorFirst(obj: Pointer): cint; cdecl;
begin
  try
    with TQrpDataSetCursor(obj) do
    begin
      BeginRead;
      FEnded := False;
      FDataSet.First;
      if FDataSet.EOF then
      begin
        FEnded := True;
        EndRead;
      end;
    end;
    Result := 0;
  except
    Result := -1;
  end;
end;

function CursorNext(obj: Pointer): cint; cdecl;
begin
  try
    with TQrpDataSetCursor(obj) do
      if not FEnded then
      begin
        FDataSet.Next;
        if FDataSet.EOF then
        begin
          { The last row was read: the record current before comes back. }
          FEnded := True;
          EndRead;
        end;
      end;
    Result := 0;
  except
    Result := -1;
  end;
end;

function CursorEof(obj: Pointer): TQrpBool; cdecl;
begin
  try
    with TQrpDataSetCursor(obj) do
      Result := FEnded or FDataSet.EOF;
  except
    Result := True;
  end;
end;

function CursorValue(obj: Pointer; index: cint): PAnsiChar; cdecl;
var
  Field: TField;
begin
  Result := nil;
  try
    with TQrpDataSetCursor(obj) do
    begin
      if FEnded or (index < 0) or (index >= Length(FTexts)) then
        Exit;
      Field := FDataSet.Fields[index];
      if Field.IsNull then
        Exit;
      FTexts[index] := TextOf(Field);
      Result := PAnsiChar(FTexts[index]);
    end;
  except
    Result := nil;
  end;
end;

procedure CursorRelease(obj: Pointer); cdecl;
begin
  try
    TQrpDataSetCursor(obj).Free;
  except
  end;
end;

function QrpDataSetFromTDataSet(DataSet: TDataSet): PQrpDataSet;
var
  Adapter: TQrpDataSetCursor;
begin
  if not DataSet.Active then
    DataSet.Open;
  Adapter := TQrpDataSetCursor.Create(DataSet);
  with Adapter.Cursor do
  begin
    obj := Adapter;
    field_count := @CursorFieldCount;
    field_name := @CursorFieldName;
    field_type := @CursorFieldType;
    first := @CursorFirst;
    next := @CursorNext;
    eof := @CursorEof;
    value := @CursorValue;
    release := @CursorRelease;
  end;
  Result := qrp_dataset_new_cursor(@Adapter.Cursor);
  if Result = nil then
  begin
    Adapter.Free;
    raise EQrpError.Create('qrp_dataset_new_cursor refused the dataset');
  end;
end;

procedure QrpGetConfigFieldList(const ConfigFile: string; List, Map: TStrings);
var
  L, M: PQrpStrings;
  Msg: PAnsiChar;
  Ok: Boolean;
begin
  L := nil;
  M := nil;
  Msg := nil;
  Ok := GetConfigFieldList(PAnsiChar(AnsiString(ConfigFile)), @L, @M, @Msg);
  try
    if not Ok then
      raise EQrpError.CreateFromRequest(QrpTakeMessage(Msg));
    QrpTakeMessage(Msg);
    if List <> nil then
      QrpStringsToTStrings(L, List);
    if Map <> nil then
      QrpStringsToTStrings(M, Map);
  finally
    qrp_strings_free(L);
    qrp_strings_free(M);
  end;
end;

end.
