// The exception display: how a failure that ends an event handler is shown.
// One message box, captioned with the application title as it is at that
// moment, with the error icon and OK alone, modal over the whole application;
// its text is the exception's message after the "." rule of DisplayText.
#pragma once

#include <QMessageBox>

#include <exception>
#include <memory>

// The box for e, not yet shown.
std::unique_ptr<QMessageBox> MakeExceptionBox(QWidget* owner, const std::exception& e);

// Shows the box for e and returns once the user has closed it.
void ShowException(QWidget* owner, const std::exception& e);
