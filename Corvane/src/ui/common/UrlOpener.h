// Opening addresses. installUrlOpener makes QDesktopServices::openUrl hand http, https and
// file addresses to the shell ("open"), so the windows open pages and files the same way on
// every desktop. Addresses with values are built with webAddress, which encodes every value.
#pragma once

#include <utility>
#include <vector>

#include <QObject>
#include <QUrl>

namespace qm {

class UrlOpener : public QObject {
    Q_OBJECT
public slots:
    // Hands the address to ShellExecuteW "open"; a file address as its Windows path.
    void open(const QUrl& address);
};

// Registers one opener for http, https and file (idempotent); main thread only.
void installUrlOpener();

// base + "?" + the values percent-encoded, so "&", "#", "+", blanks and CJK survive.
QUrl webAddress(const QString& base, const std::vector<std::pair<QString, QString>>& values);

} // namespace qm
