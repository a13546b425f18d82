// The start of the program, before the main form is made: the application's
// title and its icon, which the form has none of its own and so shows.
#pragma once

#include <QApplication>
#include <QString>

inline constexpr char16_t kApplicationTitle[] = u"Brightquillwerk";

// Sets the application title (the caption of every message box) and icon.
void SetUpApplication(QApplication& app);
