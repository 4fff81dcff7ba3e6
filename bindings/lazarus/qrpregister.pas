{ Registers the components on the "QuorReportPrint" page of the component
  palette. The design-time package loads no window of the library: the
  panel draws a placeholder in the designer. }
unit qrpregister;

{$mode objfpc}{$H+}

interface

procedure Register;

implementation

uses
  Classes, qrpcomponents;

procedure Register;
begin
  RegisterComponents('QuorReportPrint', [TQrpReport, TQrpPreviewPanel]);
end;

end.
