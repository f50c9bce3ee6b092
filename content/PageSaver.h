#pragma once
// Saves the web view's current page as a single-file web archive (MHTML) at a
// target path, without asking the user. One save at a time in the program.
// The wait for the page and its save reports progress and hears Cancel.

#include <QString>

class QWidget;

namespace tallowmere {

class Progress;
class WebView;

class CSaveAsWebbrowser {
public:
    CSaveAsWebbrowser() = default;
    virtual ~CSaveAsWebbrowser();
    CSaveAsWebbrowser(const CSaveAsWebbrowser&) = delete;
    CSaveAsWebbrowser& operator=(const CSaveAsWebbrowser&) = delete;

    // Replaces any web view attached before; the view is not owned.
    void attach(WebView* web) { m_web = web; }
    // Stores the path; the save type becomes the single-file archive.
    void setTargetPath(const QString& path);
    // Where the wait reports: given (a test's), else a progress dialog over
    // parent that shows when the wait lasts longer than about half a second.
    void setProgress(Progress* given, QWidget* parent)
    {
        m_progress = given;
        m_parent = parent;
    }
    // The page's name as the user knows it (a captured page's title), shown
    // while waiting; without one the view's address is shown.
    void setPageTitle(const QString& title) { m_pageTitle = title; }
    // Saves the page once it has finished loading (bounded wait). An empty
    // target path becomes "untitled"; a path without an extension gets
    // ".mht", as in a save dialog. False without a web view, while another
    // save runs, when no file was written, or when the wait was cancelled:
    // then the load is stopped and no file is left at the target path.
    bool save();
    // The last save() ended by Cancel.
    bool cancelled() const { return m_cancelled; }

    QString targetPath() const { return m_targetPath; }
    int saveType() const { return m_saveType; }
    bool armed() const { return m_armed; }
    // True while some page saver is saving.
    static bool saveRunning();

private:
    WebView* m_web = nullptr;
    Progress* m_progress = nullptr;
    QWidget* m_parent = nullptr;
    bool m_cancelled = false;
    QString m_pageTitle;
    QString m_targetPath;
    int m_saveType = 0;
    bool m_armed = false;
};

} // namespace tallowmere
