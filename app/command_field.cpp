/*
 * Ties a one-line editor to the view's command runner. Return trims the line, records it in the
 * history, runs it on the view and sends the result out through told. Up and Down are taken from
 * QLineEdit and go to the history. Tab is caught in event(), before Qt's focus handling sees it,
 * so that complete() can ask the view for completions at the cursor.
 */
#include "app/command_field.hpp"

#include <QKeyEvent>

#include "viewer/gl_widget.hpp"

namespace kesp {

command_field::command_field(gl_widget* shown, QWidget* parent) : QLineEdit(parent), view(shown) {
    setObjectName("command_field");
    setPlaceholderText(QStringLiteral("Command, such as count chain A  (Tab completes; Up and Down recall)"));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::returnPressed, this, &command_field::run);
}

bool command_field::event(QEvent* event) {
    // Tab completes here instead of moving the focus on.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Tab is caught; a Tab with any modifier still reaches QLineEdit::event and
        // moves the focus.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            complete();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void command_field::keyPressEvent(QKeyEvent* event) {
    std::optional<std::string> recalled;
    if (event->key() == Qt::Key_Up)
        recalled = commands.older(text().toStdString());
    else if (event->key() == Qt::Key_Down)
        recalled = commands.newer();
    else
        return QLineEdit::keyPressEvent(event);
    // When the history has nothing further in that direction, the optional is empty and the field
    // keeps its text.
    if (recalled) setText(QString::fromStdString(*recalled));
}

void command_field::run() {
    const std::string line = text().trimmed().toStdString();
    if (line.empty()) return;
    // Recorded before it runs, so a command that fails can be recalled too.
    commands.add(line);
    const command_result result = view->run_command(line);
    emit told(QString::fromStdString(result.text), result.failed);
    if (!result.failed) {
        clear();
        return;
    }
    // Left as typed, the cursor where the error is.
    setText(QString::fromStdString(line));
    // Columns count from 1 and 0 means no column; column 5 puts the cursor at position 4, before
    // the fifth character.
    if (result.column > 0) setCursorPosition(static_cast<int>(result.column) - 1);
}

void command_field::complete() {
    const std::string line = text().toStdString();
    const auto cursor = static_cast<std::size_t>(cursorPosition());
    const completed_text out = apply_completion(line, cursor, view->complete_command(line, cursor));
    setText(QString::fromStdString(out.text));
    setCursorPosition(static_cast<int>(out.cursor));
    // Several candidates go to the status line, joined by single spaces.
    if (out.shown.empty()) return;
    QString names;
    for (const std::string& name : out.shown) names += (names.isEmpty() ? "" : " ") + QString::fromStdString(name);
    emit told(names, false);
}

}  // namespace kesp
