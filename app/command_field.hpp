#pragma once
// The one-line command field at the bottom of the viewer: Return runs the
// command on the view, Up and Down walk through the commands run before,
// Tab completes command and keyword names. What a command gives, or why
// it failed, goes to the status bar (errors in red); a failed command
// stays in the field with the cursor at the column it names.

#include <QLineEdit>

#include "viewer/command_line.hpp"

namespace kesp {

class gl_widget;

class command_field : public QLineEdit {
    Q_OBJECT

public:
    command_field(gl_widget* view, QWidget* parent);

    const command_history& history() const { return commands; }

signals:
    // A line for the status bar: a command's result, its error, or the
    // names Tab could write.
    void told(const QString& text, bool error);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void run();
    void complete();

    gl_widget* view;
    command_history commands;
};

}  // namespace kesp
