// The picture dialogs: Qt's own (not the desktop's) file dialog with a pane at
// its right that shows the selected picture scaled to fit and its size in
// pixels. Each dialog opens with the file name that it returned last.
#pragma once

#include "Controls.h"

#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>
#include <vector>

// The preview pane: the picture's size ("227 x 149") above the picture, which
// is shrunk to fit the box when it is larger, never enlarged.
class TPicturePane : public QWidget {
public:
    explicit TPicturePane(QWidget* parent);
    // Shows the picture at path, or "(None)" when it is no picture the program reads.
    void showPicture(const QString& path);
    QString sizeText() const { return size_.text(); }
    const QPixmap& shown() const { return picture_.picture(); }

private:
    QVBoxLayout layout_;
    QLabel size_;
    TImage picture_;
};

class TPictureDialog : public QFileDialog {
    Q_OBJECT
public:
    enum class Kind { Open, Save };

    // A filter entry as the user sees it, and the name patterns it stands for.
    struct Filter {
        QString description;
        QString patterns; // separated by ';'
    };

    TPictureDialog(QWidget* parent, Kind kind);

    Kind kind() const { return kind_; }
    const std::vector<Filter>& filters() const { return filters_; }
    TPicturePane& pane() { return pane_; }

    // Puts the name returned last into the dialog and selects the first filter.
    void prepare();
    // Keeps the name the dialog returned, for the next time it opens.
    void remember(const QString& name) { lastName_ = name; }
    const QString& lastName() const { return lastName_; }

private:
    void usePatterns(const QString& description);

    Kind kind_;
    std::vector<Filter> filters_;
    TPicturePane pane_;
    QString lastName_;
};
