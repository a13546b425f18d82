// The start of the program, before the main form is made: the command line's
// own answers, the application's title and its icon, which the form has none of
// its own and so shows.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <optional>

inline constexpr char16_t kApplicationTitle[] = u"Brightquillwerk";

// What the command line asks for instead of the window: the help text for -h
// or --help, the version line for -v or --version, to be printed on standard
// output before the program ends; nothing for any other argument, Qt's own
// among them. Needs a QCoreApplication (for the program's name), no display.
std::optional<QString> CommandLineAnswer(const QStringList& arguments);

// Sets the application title (the caption of every message box) and icon.
void SetUpApplication(QApplication& app);
