#pragma once
// The X server as a person at the desk meets it: real pointer and key actions
// through xdotool, the tray host's place for the icon, what the window manager
// has mapped, and screenshots.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

// Runs xdotool with the arguments; true when it succeeded.
bool Xdotool(const QStringList &arguments);
// The arguments that move the pointer to a point of the screen.
QStringList MouseAt(const QPoint &p);

// Where the tray host has put the program's tray icon, and a wait until it stays
// there. Qt does not follow the icon's window once the host has taken it in, so
// the X server is asked.
QRect DockedTrayIconGeometry();
bool WaitTrayIconDocked();

// Whether the window, or the frame that the window manager has put around it,
// is mapped on the screen.
bool OnScreen(const QWidget *window);

// A picture of the whole screen, also kept under the tests' artifacts folder by
// the given name, so that a person can look at it afterwards.
QImage Screenshot(const QString &name);
