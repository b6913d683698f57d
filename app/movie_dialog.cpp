/*
 * Builds the Export Movie dialog and checks its request against the movie writer before letting it
 * close. movie_request_problem runs the writer's own parsing and size check and turns a thrown
 * exception into a one-line reason. accept calls it, then either shows that reason in red and
 * stays open, or writes the MP4's evened size back into the spin boxes and closes. browse opens a
 * save dialog whose starting filter follows the typed name's ending and whose default suffix comes
 * from the choices table, and request reads the four fields back.
 */
#include "app/movie_dialog.hpp"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>
#include <string>

#include "movie/movie_writer.hpp"

namespace kesp {

namespace {

// The largest side an offscreen picture gets on common drivers; the view
// checks the real limit when it draws.
constexpr int max_side = 16384;

// The browse dialog's choices: a filter and the ending it gives a bare name.
struct movie_choice {
    // Matched by exact text against the filter the file dialog reports, so this string is also the
    // lookup key in browse.
    const char* filter;
    const char* suffix;  // empty: PNG frames in a folder
};
// The order is relied on: browse picks a filter by index, 0 for an ending of .webp, 1 for .mp4 and
// 2 for anything else, and treats index 2 as the folder choice.
constexpr movie_choice choices[] = {
    {"WebP animation, lossless (*.webp)", "webp"},
    {"MP4 video, H.264 (*.mp4)", "mp4"},
    {"PNG frames, one per frame in a folder (*)", ""},
};

}  // namespace

// movie_target_of and check_movie_size refuse by throwing, and the exception's text becomes the
// returned reason. For MP4 the request is changed in place before the size check, so the check
// sees the evened size: a width of 641 gains 641 % 2 = 1 and becomes 642, while 640 stays 640.
// Other formats keep odd sizes.
QString movie_request_problem(movie_request& request) {
    try {
        const movie_target target = movie_target_of(request.path.toLocal8Bit().toStdString(), request.frames);
        if (target.format == movie_format::mp4) {
            request.width += request.width % 2;
            request.height += request.height % 2;
        }
        check_movie_size(target.format, request.width, request.height);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return {};
}

movie_dialog::movie_dialog(QWidget* parent, const movie_request& defaults, const QString& start_folder)
    : QDialog(parent), start_folder(start_folder) {
    setObjectName("movie_dialog");
    setWindowTitle(QStringLiteral("Export Movie"));

    file = new QLineEdit(defaults.path, this);
    file->setObjectName("movie_file");
    // About 48 'x' characters of the current font wide, so a long path stays readable.
    file->setMinimumWidth(file->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    auto* browse_button = new QPushButton(QStringLiteral("Browse..."), this);
    browse_button->setObjectName("movie_browse");
    connect(browse_button, &QPushButton::clicked, this, [this] { browse(); });
    auto* file_row = new QHBoxLayout();
    file_row->addWidget(file, 1);
    file_row->addWidget(browse_button);

    auto* hint = new QLabel(QStringLiteral("A .webp (lossless) or .mp4 file, a folder ending in / for one PNG "
                                           "per frame, or frames such as frames/%04d.png"),
                            this);
    hint->setObjectName("movie_hint");
    hint->setWordWrap(true);

    frames = new QSpinBox(this);
    frames->setObjectName("movie_frames");
    // The upper bound is the writer's max_movie_frames. QSpinBox::setValue clamps, so a default
    // outside 1..max is shown at the nearest bound.
    frames->setRange(1, static_cast<int>(max_movie_frames));
    frames->setValue(static_cast<int>(defaults.frames));
    frames->setSuffix(QStringLiteral(" for one full turn"));

    width = new QSpinBox(this);
    width->setObjectName("movie_width");
    height = new QSpinBox(this);
    height->setObjectName("movie_height");
    for (QSpinBox* side : {width, height}) {
        // A canvas default larger than max_side is clamped to it by setValue below.
        side->setRange(1, max_side);
        side->setSuffix(QStringLiteral(" px"));
    }
    width->setValue(static_cast<int>(defaults.width));
    height->setValue(static_cast<int>(defaults.height));
    auto* size_row = new QHBoxLayout();
    size_row->addWidget(width);
    size_row->addWidget(new QLabel(QStringLiteral("x"), this));
    size_row->addWidget(height);
    size_row->addStretch(1);

    // Hidden until accept finds a refusal; browse hides it again once a new name is chosen.
    problem = new QLabel(this);
    problem->setObjectName("movie_problem");
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: #b00000"));
    problem->hide();

    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("File:"), file_row);
    form->addRow(QString(), hint);
    form->addRow(QStringLiteral("Frames:"), frames);
    form->addRow(QStringLiteral("Size:"), size_row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Export"));
    // The button box's accepted signal reaches the overriding accept, so Export always goes
    // through the check.
    connect(buttons, &QDialogButtonBox::accepted, this, &movie_dialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &movie_dialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addWidget(buttons);
}

// Each spin box's minimum is 1, so the casts to unsigned never wrap.
movie_request movie_dialog::request() const {
    return {file->text(), static_cast<std::uint32_t>(frames->value()), static_cast<std::uint32_t>(width->value()),
            static_cast<std::uint32_t>(height->value())};
}

void movie_dialog::accept() {
    movie_request r = request();
    const QString why = movie_request_problem(r);
    if (!why.isEmpty()) {
        QString sentence = why;
        // The writer's message starts in lower case; it is non-empty here, so index 0 exists.
        sentence[0] = sentence[0].toUpper();
        problem->setText(sentence);
        problem->show();
        // Grown for the reason's lines, so the wrapped hint above keeps its own.
        adjustSize();
        return;
    }
    // An MP4 of an odd size is one pixel larger, as shown.
    width->setValue(static_cast<int>(r.width));
    height->setValue(static_cast<int>(r.height));
    QDialog::accept();
}

void movie_dialog::browse() {
    const QFileInfo current(file->text());
    // QFileInfo gives "." as the folder of a bare name, so a name without a folder starts in
    // start_folder.
    QFileDialog dialog(this, QStringLiteral("Export Movie"),
                       current.path().isEmpty() || current.path() == "." ? start_folder : current.path());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList filters;
    for (const movie_choice& c : choices) filters << QString::fromLatin1(c.filter);
    dialog.setNameFilters(filters);
    // Sets the suffix a bare typed name is given for the chosen filter: .webp or .mp4, and none
    // for the folder choice, whose suffix is empty. It runs on each filter switch and once for the
    // starting filter.
    const auto choose = [&](const QString& filter) {
        for (const movie_choice& c : choices)
            if (filter == QLatin1String(c.filter)) dialog.setDefaultSuffix(QString::fromLatin1(c.suffix));
    };
    connect(&dialog, &QFileDialog::filterSelected, &dialog, choose);
    const QString ending = current.suffix().toLower();
    // Compared in lower case, so "Movie.MP4" starts on MP4; no ending, or any other such as .png,
    // starts on the folder choice.
    const QString start_filter = filters[ending == "mp4" ? 1 : ending == "webp" ? 0 : 2];
    dialog.selectNameFilter(start_filter);
    choose(start_filter);
    if (!current.fileName().isEmpty()) dialog.selectFile(current.fileName());
    // Cancelling leaves the typed name and any shown reason untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    QString chosen = dialog.selectedFiles().first();
    // A folder's frames go into it.
    if (dialog.selectedNameFilter() == filters[2] && !chosen.contains(QLatin1Char('%')) && !chosen.endsWith('/'))
        chosen += QLatin1Char('/');
    file->setText(chosen);
    problem->hide();
}

}  // namespace kesp
