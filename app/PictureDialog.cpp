// The picture dialogs' settings, their filters and their preview pane.
#include "PictureDialog.h"

#include "render/PictureKinds.h"

#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>

TPicturePane::TPicturePane(QWidget* parent) : QWidget(parent), layout_(this), size_(this), picture_(this)
{
    layout_.setContentsMargins(6, 0, 0, 0);
    layout_.setSpacing(4);
    size_.setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    size_.setTextFormat(Qt::PlainText);
    size_.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    picture_.setFixedSize(kBox, kBox);
    layout_.addStretch(1);
    layout_.addWidget(&size_);
    layout_.addWidget(&picture_);
    layout_.addStretch(1);
    reader_.setMaxThreadCount(1);
    showPicture({});
}

void TPicturePane::showPicture(const QString& path)
{
    const std::uint64_t selection = ++*newest_;
    if (path.isEmpty()) {
        reading_ = false;
        present(selection, {});
        return;
    }
    reading_ = true;
    QtConcurrent::run(&reader_, [path, selection, newest = newest_]() -> bqw::window::FittedPicture {
        if (*newest != selection)
            return {}; // overtaken before it began: not worth reading
        try {
            return bqw::window::ReadFittedPicture(path.toStdString(), kBox);
        } catch (const std::exception&) {
            // Anything the program cannot read simply shows no picture.
            return {};
        }
    }).then(this, [this, selection](const bqw::window::FittedPicture& picture) { present(selection, picture); });
}

void TPicturePane::present(std::uint64_t selection, const bqw::window::FittedPicture& picture)
{
    if (selection != *newest_)
        return;
    reading_ = false;
    if (picture.image.isNull()) {
        size_.setText(QStringLiteral("(None)"));
        picture_.setPicture({});
        return;
    }
    size_.setText(QStringLiteral("%1 x %2").arg(picture.size.width()).arg(picture.size.height()));
    picture_.setPicture(QPixmap::fromImage(picture.image));
}

namespace {

// "All" first, then one filter per extension that the window renders, in the
// table's order: "All (*.jpg;*.jpeg;*.bmp)", "JPEG Image File (*.jpg)", ...
std::vector<TPictureDialog::Filter> OpenFilters()
{
    std::vector<TPictureDialog::Filter> filters(1);
    QString all;
    for (const bqw::PictureKindRow& row : bqw::PictureKindRows()) {
        if (row.renderedBy != bqw::RenderedBy::Everyone)
            continue;
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(row.extension.data(), qsizetype(row.extension.size()));
        const QString name = row.kind == bqw::PictureKind::Jpeg ? QStringLiteral("JPEG Image File") : QStringLiteral("Bitmaps");
        filters.push_back({QStringLiteral("%1 (%2)").arg(name, pattern), pattern});
        all += (all.isEmpty() ? QString() : QStringLiteral(";")) + pattern;
    }
    filters.front() = {QStringLiteral("All (%1)").arg(all), all};
    return filters;
}

} // namespace

TPictureDialog::TPictureDialog(QWidget* parent, Kind kind) : QFileDialog(parent), kind_(kind), pane_(nullptr)
{
    // Qt's own dialog, so that the pane can join it; no question before
    // replacing a file; any name may be typed, existing or not.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setFileMode(QFileDialog::AnyFile);
    if (kind == Kind::Open) {
        setAcceptMode(QFileDialog::AcceptOpen);
        filters_ = OpenFilters();
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        filters_ = {{"Icons (*.ico)", "*.ico"}};
        // Lower case, as the notes and the link tag name the file: web servers
        // tell "favicon.ICO" from "favicon.ico".
        setDefaultSuffix(QStringLiteral("ico"));
    }
    QStringList descriptions;
    for (const Filter& filter : filters_)
        descriptions << filter.description;
    setNameFilters(descriptions);
    usePatterns(descriptions.front());
    // Qt reads the patterns of a filter from between its parentheses, split at
    // blanks only; ours are split at ';', so they are set again after Qt.
    connect(this, &QFileDialog::filterSelected, this, &TPictureDialog::usePatterns);

    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(&pane_, 0, grid->columnCount(), grid->rowCount(), 1);
    ShowWholeColumns();
    // The pane follows the selection, whether the user clicks a file or types
    // its name (the list and the detail view share one selection).
    connect(this, &QFileDialog::currentChanged, &pane_, &TPicturePane::showPicture);
    if (auto* list = findChild<QListView*>(QStringLiteral("listView")); list && list->selectionModel())
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            const QStringList files = selectedFiles();
            pane_.showPicture(files.isEmpty() ? QString() : files.front());
        });
}

void TPictureDialog::ShowWholeColumns()
{
    // The detail view's size, type and date columns fit what they show, and the
    // dialog opens wide enough for them beside a name column and the pane.
    auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    const QFontMetrics metrics(view->font());
    const int nameColumn = metrics.horizontalAdvance(QStringLiteral("M")) * 24;
    const int otherColumns = metrics.horizontalAdvance(QStringLiteral("1023.99 KiB  JPEG image  31/12/2026 23:59  ")) + 48;
    const QSize wanted(sizeHint().width() - view->sizeHint().width() + nameColumn + otherColumns, sizeHint().height());
    resize(wanted.expandedTo(size()));
}

void TPictureDialog::prepare()
{
    selectNameFilter(filters_.front().description);
    usePatterns(filters_.front().description);
    if (!lastName_.isEmpty())
        selectFile(lastName_);
    pane_.showPicture(lastName_);
}

void TPictureDialog::usePatterns(const QString& description)
{
    auto* model = findChild<QFileSystemModel*>();
    if (!model)
        return;
    for (const Filter& filter : filters_)
        if (filter.description == description) {
            model->setNameFilters(filter.patterns.split(u';', Qt::SkipEmptyParts));
            return;
        }
}
