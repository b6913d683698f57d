#pragma once
// File > Open Recent: the last files and PDB entries opened, most recent
// first, kept in the user's settings. A file is kept by its absolute path,
// an entry by its ID, so opening it again fetches it or takes the cache.

#include <QObject>
#include <QString>
#include <QStringList>

class QMenu;

namespace kesp {

class recent_list : public QObject {
    Q_OBJECT

public:
    explicit recent_list(QMenu* menu);

    QStringList items() const;
    // A file (any path) or a PDB ID opened just now goes first.
    void remember(const QString& item);
    // Whether an item names a PDB entry rather than a file.
    static bool names_entry(const QString& item);

    static constexpr int most_kept = 8;

signals:
    void open_file(const QString& path);
    void open_entry(const QString& id);

private:
    void fill();

    QMenu* menu;
};

}  // namespace kesp
