#pragma once
// Empties the window's settings (recent files, dialog folders), which the
// test main keeps in a temporary folder, so each test starts as on a first
// run.

#include <QSettings>

namespace kesp::testing {

struct fresh_settings {
    fresh_settings() { QSettings(QSettings::IniFormat, QSettings::UserScope, "kesp", "kesp").clear(); }
};

}  // namespace kesp::testing
