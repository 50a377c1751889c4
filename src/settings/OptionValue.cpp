/*
 * Passes task options on to the settings object at each call, converting Qt strings to standard
 * ones; the timeouts, region and push id are constants.
 */
#include "settings/OptionValue.h"

#include "settings/QMoravelSettings.h"

OptionValue* OptionValue::instance() {
    // Initialisation of a local static is thread-safe, so threads that ask first at the same
    // moment get the same object.
    static OptionValue* const options = new OptionValue();
    return options;
}

int OptionValue::directKeyTimeout() {
    return 600;
}

int OptionValue::asyncKeyTimeout() {
    return 86400;
}

bool OptionValue::keepExistingFiles() {
    // Inverted: enableOverwriting is false when unset, so existing files are kept by default.
    return !QMoravelSettings::instance()->enableOverwriting();
}

bool OptionValue::preserveFileTime() {
    return QMoravelSettings::instance()->preserveFileTime();
}

bool OptionValue::allowHiddenNames() {
    return QMoravelSettings::instance()->allowHiddenNames();
}

std::wstring OptionValue::downloadPath() {
    // An empty setting yields the default download folder.
    return QMoravelSettings::instance()->downloadPath().toStdWString();
}

std::wstring OptionValue::myDirectoryPath() {
    return QMoravelSettings::instance()->myDirectoryPath().toStdWString();
}

std::string OptionValue::region() {
    return {};
}

std::string OptionValue::serverUrl() {
    return QMoravelSettings::instance()->serverUrl().toStdString();
}

std::string OptionValue::pushId() {
    return {};
}

std::wstring OptionValue::profileName() {
    return QMoravelSettings::instance()->profileName().toStdWString();
}
