{ The native X11 window of an LCL control, which the library's embedded
  preview goes into. What a control's Handle is depends on the widget set:

  - gtk2: a GtkWidget that is often a frame or scrolled window without an X
    window of its own; the client area is its "fixed" widget (GetFixedWidget),
    whose GdkWindow is made native and named by gdk_x11_drawable_get_xid;
  - gtk3: likewise, through gtk_widget_get_window and gdk_x11_window_get_xid;
  - qt5, qt6: a TQtWidget whose container widget gets a native window (winId).

  The library never takes an LCL handle as a Qt 6 widget: it needs the
  window. }
unit qrpnativewindow;

{$mode objfpc}{$H+}

interface

uses
  Controls, ctypes;

{ The X11 window of the control's client area, created when needed; 0 when
  the widget set has no X11 window (another platform, or Wayland). }
function QrpControlWindow(Control: TWinControl): culong;

implementation

{$IF defined(LCLgtk2)}
uses
  glib2, gtk2, gdk2, Gtk2Proc;

function gdk_x11_drawable_get_xid(drawable: PGdkDrawable): culong; cdecl;
  external 'gdk-x11-2.0' name 'gdk_x11_drawable_get_xid';
function gdk_window_ensure_native(window: PGdkWindow): gboolean; cdecl;
  external 'gdk-x11-2.0' name 'gdk_window_ensure_native';

function QrpControlWindow(Control: TWinControl): culong;
var
  Widget: PGtkWidget;
begin
  Result := 0;
  Widget := GetFixedWidget(PGtkWidget(Control.Handle));
  if Widget = nil then
    Widget := PGtkWidget(Control.Handle);
  if Widget = nil then
    Exit;
  gtk_widget_realize(Widget);
  if Widget^.window = nil then
    Exit;
  { Since GTK 2.18 a child's window is one of the toplevel's drawing
    areas, not an X window: the preview needs one of its own to go into. }
  gdk_window_ensure_native(Widget^.window);
  Result := gdk_x11_drawable_get_xid(Widget^.window);
  { The library asks the X server for the window on a connection of its own:
    the window must be there, not in GTK's output buffer. }
  gdk_display_sync(gdk_display_get_default);
end;

{$ELSEIF defined(LCLgtk3)}
uses
  LazGtk3, LazGdk3, gtk3widgets;

function gdk_x11_window_get_xid(window: PGdkWindow): culong; cdecl;
  external 'gdk-3' name 'gdk_x11_window_get_xid';
function gdk_window_ensure_native(window: PGdkWindow): gboolean; cdecl;
  external 'gdk-3' name 'gdk_window_ensure_native';

function QrpControlWindow(Control: TWinControl): culong;
var
  Widget: PGtkWidget;
  Window: PGdkWindow;
begin
  Result := 0;
  Widget := TGtk3Widget(Control.Handle).GetContainerWidget;
  if Widget = nil then
    Exit;
  Widget^.realize;
  Window := Widget^.get_window;
  if Window = nil then
    Exit;
  gdk_window_ensure_native(Window);
  Result := gdk_x11_window_get_xid(Window);
  gdk_display_sync(gdk_display_get_default);
end;

{$ELSEIF defined(LCLqt5)}
uses
  qt5, qtwidgets;

function QrpControlWindow(Control: TWinControl): culong;
begin
  { winId makes the widget native and answers its X window. }
  Result := QWidget_winId(TQtWidget(Control.Handle).GetContainerWidget);
end;

{$ELSEIF defined(LCLqt6)}
uses
  qt6, qtwidgets;

function QrpControlWindow(Control: TWinControl): culong;
begin
  Result := QWidget_winId(TQtWidget(Control.Handle).GetContainerWidget);
end;

{$ELSE}
function QrpControlWindow(Control: TWinControl): culong;
begin
  Result := 0;
end;
{$ENDIF}

end.
