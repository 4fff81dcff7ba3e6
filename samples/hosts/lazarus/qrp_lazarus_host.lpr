{ A Lazarus host of the library: a grid of the list sample's rows, the
  embedded preview in a TQrpPreviewPanel and a print button (gtk2 or qt5).

    samples/hosts/run-lazarus-host.sh [gtk2|qt5] [options]
    qrp_lazarus_host [--samples DIR] [--rows N] [--screenshot FILE] [--script]

  --script runs what the test suite checks, printing one line a step, and
  quits: the preview shown in the panel, a screenshot of the form, the print
  event printing, the host's floating-point mask unchanged, Close and OnClose. }
program qrp_lazarus_host;

{$mode objfpc}{$H+}

uses
  {$IFDEF UNIX}cthreads,{$ENDIF}
  Interfaces, Forms, hostform;


begin
  RequireDerivedFormResource := False;
  Application.Scaled := True;
  Application.Initialize;
  Application.CreateForm(THostForm, HostMainForm);
  Application.Run;
end.
