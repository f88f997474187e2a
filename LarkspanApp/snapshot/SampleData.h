#pragma once

#include "accounts/Account.h"
#include "engine/EngineStatus.h"
#include "panel/SignInStart.h"

#include <QDateTime>
#include <QList>

// The fixed sample values a screenshot scene shows: ordinary names of the right shapes, the
// same on every machine and in every run, so that two pictures of one scene are identical.
// This computer appears as a Linux computer with a Linux host name.
namespace SampleData {

// The Member every sample Account belongs to.
QString memberName();
// This computer's name in every sample.
QString deviceName();

// Sign-in starts: the page with the code filled in, and the plain page where the code is typed.
SignInStart prefilledStart();
SignInStart typedStart();
// When the sample codes expire, and the moment the pictures show them at ("Expires in 9:41").
QDateTime codeExpiry();
QDateTime codeShownAt();

// The Accounts: a self-managed home Network, a partner-managed production Network (own engine
// profile) and a lab Network signed in without a device name or address yet.
Account homeAccount();
Account partnerAccount();
Account labAccount();
QList<Account> oneAccountList();   // home
QList<Account> threeAccountList(); // home, partner, lab

// Engine status documents of the home and partner Networks. The busy one lists twelve Devices
// and seven Services, the empty one neither.
EngineStatus homeStatus();
EngineStatus busyStatus();
EngineStatus partnerStatus();
EngineStatus emptyStatus();

// Names at the lengths the panel must cut: the home Account on a 47-character domain (a title
// of 35 characters) with a 45-character e-mail address, and the home status whose first two
// Devices have names of 32 and 34 characters and whose first Service one of 35.
Account longNamesAccount();
EngineStatus longNamesStatus();

} // namespace SampleData
