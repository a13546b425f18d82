// The picture dialogs: Qt's own (not the desktop's) file dialog with a pane at
// its right that shows the selected picture scaled to fit and its size in
// pixels. Each dialog opens with the file name that it returned last.
#pragma once

#include "Controls.h"
#include "Pictures.h"

#include <QFileDialog>
#include <QLabel>
#include <QThreadPool>
#include <QVBoxLayout>

#include <atomic>
#include <cstdint>
#include <memory>

#include <utility>
#include <vector>

// The preview pane: the picture's size ("227 x 149") above the picture, which
// is shrunk to fit the box when it is larger, never enlarged.
//
// Pictures are read on a worker thread of the pane's own, so that the dialog
// answers while a large one is read; only the newest selection is shown, and
// reads that a newer selection has overtaken before they began are skipped.
class TPicturePane : public QWidget {
public:
    explicit TPicturePane(QWidget* parent);
    // Starts showing the picture at path, or "(None)" when it is no picture the
    // program reads; an empty path shows "(None)" at once.
    void showPicture(const QString& path);
    // Whether a read is under way whose result will replace what is shown.
    bool reading() const { return reading_; }
    QString sizeText() const { return size_.text(); }
    const QPixmap& shown() const { return picture_.picture(); }

    static constexpr int kBox = 150;

private:
    void present(std::uint64_t selection, const bqw::window::FittedPicture& picture);

    QVBoxLayout layout_;
    QLabel size_;
    TImage picture_;
    bool reading_ = false;
    // The number of the newest selection, shared with the reads in flight.
    std::shared_ptr<std::atomic<std::uint64_t>> newest_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Last, so that it is the first to go: it waits for a read in flight.
    QThreadPool reader_;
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

private:
    void usePatterns(const QString& description);
    void ShowWholeColumns();

    Kind kind_;
    std::vector<Filter> filters_;
    TPicturePane pane_;
    QString lastName_;
};
