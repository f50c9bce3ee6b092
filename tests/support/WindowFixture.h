#pragma once
// The main window over a program folder, with a scripted web view and the
// given prompter, as the window tests build it. Tests that include this link tm_app.

#include "app/MainForm.h"
#include "common/UserSettings.h"
#include "tests/support/ArchiveFixture.h"
#include "tests/support/FakeWebView.h"

#include <QTemporaryDir>
#include <memory>

namespace tallowmere::test {

// Window tests never see the user's own settings: the process keeps them in
// an empty folder of its own, set before the first settings are read.
inline const bool kPrivateUserSettings = [] {
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    return true;
}();

// A window as a fresh user's first start makes it; with keepSettings, as the
// next start after the last window closed.
inline std::unique_ptr<TForm_Main> makeWindow(const QString& folder, Prompter* prompter, FakeWebView** web = nullptr,
                                              const QString& captureString = QString(), bool keepSettings = false)
{
    if (!keepSettings)
        userSettings()->clear();
    MainFormOptions o;
    o.programFolder = folder;
    o.tempFolder = folder;
    o.captureString = captureString;
    auto fake = std::make_unique<FakeWebView>();
    if (web)
        *web = fake.get();
    o.webView = std::move(fake);
    o.prompter = prompter;
    return std::make_unique<TForm_Main>(std::move(o));
}

} // namespace tallowmere::test
