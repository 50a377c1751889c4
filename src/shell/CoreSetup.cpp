/*
 * Passes this program's identity, API key and log functions to the core, and a private CA to Qt as
 * well. The steps share Qt's application properties and the settings object:
 * setApplicationIdentity must run first, since the settings store and describeProgramToCore both
 * depend on what it sets.
 */
#include "shell/CoreSetup.h"

#include "platform/OsName.h"
#include "settings/QMoravelSettings.h"
#include "shell/LogSinks.h"

#include "net/Tls.h"
#include "task/Hooks.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>

const QString applicationVersion = QStringLiteral(TRIVANE_VERSION);

void setApplicationIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Vellmark"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vellmark.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Trivane"));
    QCoreApplication::setApplicationVersion(applicationVersion);
}

// A missing or malformed key only causes a warning; whatever was read is still passed on, and
// start-up continues.
void handApiKeyToCore() {
    QMoravelSettings* settings = QMoravelSettings::instance();
    const QString key = settings->apiKey();
    if (key.isEmpty())
        qWarning().noquote() << "No API key is configured (setting apiKey in" << settings->fileName()
                             << "or /etc/xdg/Vellmark/Trivane.conf): the service will refuse every request.";
    else if (!QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch())
        qWarning() << "The configured API key is not 32 lower-case hexadecimal digits.";
    Moravel::setApiKey(key.toStdString().c_str());

    // A private service's CA; verification itself always stays on.
    const QString caFile = settings->caFile();
    if (!caFile.isEmpty()) {
        // A relative caFile is taken from the working folder: certs/ca.pem with the program
        // started in /opt/app becomes /opt/app/certs/ca.pem.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(caFile));
        Moravel::setCaFile(path.toStdString());
        // The interface's own requests (push polls, short links, QR images) trust it too.
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(path, QSsl::Pem);
        if (authorities.isEmpty())
            qWarning().noquote() << "No CA certificate could be read from" << path;
        // Extends a copy of the default configuration, so the authorities already in it stay;
        // requests created before the new default is set do not pick it up. An empty list adds
        // nothing.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(authorities);
        QSslConfiguration::setDefaultConfiguration(ssl);
    }
}

void installLogSinks() {
    Moravel::setLogHandlers(printLog, printLog2);
}

void describeProgramToCore() {
    Moravel::appName = "Trivane Desktop";
    Moravel::appVersion = QCoreApplication::applicationVersion().toStdString();
    // An unknown system leaves osVersion as it was instead of blanking it.
    if (const QString os = trivane::platform::getOSName(); !os.isEmpty())
        Moravel::osVersion = os.toStdString();
    Moravel::deviceLanguage.clear();
}
