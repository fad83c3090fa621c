#pragma once
// The deployment settings: what a deployment of the program decides and the code must not fix,
// read (through the system's ini object) from one ini file beside the program ("Deployment.ini"), or from the file that the
// environment variable TSL_DEPLOYMENT_INI names. A missing or unreadable file, or a missing or
// malformed value, gives the shipped default of that value. Every key is described in
// docs/settings.md.
//
// The file is read once, on first use; ReloadDeploymentSettings reads it again (start-up code
// and tests). Readers get an immutable snapshot, so a reload never changes values under them.

#include "platform/rtl/String.h"

#include <memory>
#include <string>

namespace foundation {

struct TDeploymentSettings {
    // [Feedback] Host: host (and optional ":port") of the feedback endpoint.
    rtl::String FeedbackHost;
    // [Scrambler] KeyA / KeyB: the payload scrambler keys, ASCII (22 and 32 characters shipped).
    std::string ScrambleKeyA;
    std::string ScrambleKeyB;
    // [Network] CaFile: a PEM file of extra trusted certificate authorities, used besides the
    // system's roots; empty for none. Absolute here (a relative value is taken from the settings
    // file's folder).
    rtl::String CaFile;
    // [Network] Timeout: the HTTP client's default inactivity time-out, in seconds.
    int HttpTimeout = 0;
    // [Network] Deadline: the most seconds one HTTP request may take in all, however slowly its
    // bytes keep moving.
    int HttpDeadline = 0;
    // [Statistics] Host: host (and optional ":port") of the usage-statistics endpoint.
    rtl::String StatisticsHost;
    // [Statistics] RttKey: the DES key text of the usage-statistics file and its registry copy,
    // 96 upper-case hexadecimal characters; the product's other programs use the same.
    rtl::String RttFileKey;
    // Where the values came from: the file's path, or empty when the shipped defaults are used.
    rtl::String SourceFile;
};

// The shipped values.
TDeploymentSettings DefaultDeploymentSettings();

std::shared_ptr<const TDeploymentSettings> DeploymentSettings();
void ReloadDeploymentSettings();

// The settings file that is used: $TSL_DEPLOYMENT_INI when set, else "Deployment.ini" in the
// program's folder.
rtl::String DeploymentSettingsPath();

// Any other value of the file (hosts of further services), trimmed; `fallback` when the file,
// the section or the key is missing. Section and key names ignore case.
rtl::String DeploymentValue(rtl::StringView section, rtl::StringView key, rtl::StringView fallback);

// "https://" + [Feedback] Host + "/tslfeedback/feedback.php".
rtl::String FeedbackEndpointUrl();

} // namespace foundation
