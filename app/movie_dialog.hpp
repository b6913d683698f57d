#pragma once
// File > Export Movie's questions: where the movie goes (a .webp or .mp4
// file, a folder or numbered PNG frames), how many frames the turn has and
// how large they are.

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace kesp {

struct movie_request {
    QString path;
    std::uint32_t frames = 120;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Why the movie writer would refuse `request`, in one line; empty when it
// takes it. An odd size for MP4 is not refused: it is rounded up to even
// in `request`, which H.264 in 4:2:0 needs.
QString movie_request_problem(movie_request& request);

class movie_dialog : public QDialog {
public:
    // `start_folder`: where Browse starts when the name has no folder.
    movie_dialog(QWidget* parent, const movie_request& defaults, const QString& start_folder);

    movie_request request() const;

    // Stays open and shows the reason while the request would be refused.
    void accept() override;

private:
    void browse();

    QString start_folder;
    QLineEdit* file = nullptr;
    QSpinBox* frames = nullptr;
    QSpinBox* width = nullptr;
    QSpinBox* height = nullptr;
    QLabel* problem = nullptr;
};

}  // namespace kesp
