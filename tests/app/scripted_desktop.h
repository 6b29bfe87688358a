#pragma once
// A Desktop for tests: pickers return answers queued beforehand (one per
// call, "cancelled" when none is queued), and every dialog, message box and
// "open" request is recorded instead of shown. "Open" succeeds unless the
// test makes the desktop refuse it.

#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace pw::app::testing {

class ScriptedDesktop final : public Desktop {
public:
    struct Shown {
        QString kind;  // "info", "warning", "error"
        QString text;
    };

    void set_next_files(const QStringList& files) { files_.push_back(files); }
    void set_next_folder(const QString& folder) { folders_.push_back(folder); }

    QStringList open_files(QWidget*, const QString& title, const QStringList& filters) override {
        asked << title;
        last_filters = filters;
        if (files_.empty()) return {};
        QStringList answer = files_.front();
        files_.pop_front();
        return answer;
    }
    QString pick_folder(QWidget*, const QString& title) override {
        asked << title;
        if (folders_.empty()) return {};
        QString answer = folders_.front();
        folders_.pop_front();
        return answer;
    }
    void info(QWidget*, const QString& text) override { shown.push_back({"info", text}); }
    void warning(QWidget*, const QString& text) override { shown.push_back({"warning", text}); }
    void error(QWidget*, const QString& text) override { shown.push_back({"error", text}); }
    // Answered from the answers queued with set_next_answer; "yes" when none
    // is queued, so tests that do not care go on as the user who agrees.
    bool ask(QWidget*, const QString& text, const QString& yes) override {
        questions << text + " [" + yes + "]";
        if (answers_.empty()) return true;
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void set_next_answer(bool yes) { answers_.push_back(yes); }
    // Answered from the passwords queued with set_next_password; skipped
    // (none) when none is queued.
    std::optional<QString> password(QWidget*, const QString& text) override {
        password_prompts << text;
        if (passwords_.empty()) return std::nullopt;
        const std::optional<QString> answer = passwords_.front();
        passwords_.pop_front();
        return answer;
    }
    void set_next_password(std::optional<QString> typed) { passwords_.push_back(std::move(typed)); }
    bool open_path(const QString& path) override {
        opened << path;
        return !refuse_open;
    }

    QStringList asked;             // titles of the pickers shown, in order
    QStringList last_filters;      // filters of the last file picker
    std::vector<Shown> shown;      // message boxes, in order
    QStringList questions;         // questions asked, each with its "yes" button
    QStringList opened;            // paths handed to the desktop's "open"
    QStringList password_prompts;  // texts the password prompts showed, in order
    bool refuse_open = false;      // the desktop finds no program for anything

private:
    std::deque<QStringList> files_;
    std::deque<QString> folders_;
    std::deque<bool> answers_;
    std::deque<std::optional<QString>> passwords_;
};

}  // namespace pw::app::testing
