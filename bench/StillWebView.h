#pragma once
// A web view that holds a small page and loads nothing: the benchmarks time
// the window and the archive, not the browser engine.

#include "content/WebView.h"

namespace tallowmere::bench {

class StillWebView : public WebView {
public:
    QWidget* widget() override { return nullptr; }
    void navigate(const QString& address) override { m_address = address; }
    bool hasDocument() const override { return true; }
    QString address() const override { return m_address; }
    void loadDocument(const QByteArray&) override { }
    QByteArray saveDocument() override
    {
        return QByteArrayLiteral("<html><body><p>A captured page.</p></body></html>");
    }
    QString pageText() override { return QStringLiteral("A captured page."); }
    int zoomLevel() const override { return 2; }
    bool setZoomLevel(int) override { return true; }
    int zoomLevelCount() const override { return 5; }
    bool saveAs(const QString&) override { return false; }
    bool saveArchive(const QString&) override { return false; }
    bool printToPdf(const QString&) override { return false; }
    void showFiles(const QString& main, const QHash<QString, QByteArray>&) override { m_address = main; }
    void stopLoading() override { }
    void print(Prompter&) override { }

private:
    QString m_address;
};

} // namespace tallowmere::bench
