#pragma once

// The words of user-visible texts that name the platform. The texts themselves are written
// once, in the code that shows them; only these words differ from the macOS build's, and
// docs/platform-texts.md lists each with both wordings. UTF-8.
namespace PlatformTexts {

// The platform noun inside a sentence ("...stays on this computer.").
inline constexpr char thisComputer[] = "this computer";
// The platform noun at the start of a sentence ("This computer leaves the Network...").
inline constexpr char thisComputerAtStart[] = "This computer";
// The platform noun as a title ("This Computer").
inline constexpr char thisComputerTitle[] = "This Computer";
// The device name used when the system gives none.
inline constexpr char fallbackDeviceName[] = "Linux computer";
// The operating system's name, in the usage switch's second line ("...with the app and Linux
// version.").
inline constexpr char systemName[] = "Linux";
// The start of the message shown when the tunnel engine refused to start.
inline constexpr char tunnelDidNotStart[] = "The tunnel engine did not start: ";

// Where the user grants the tunnel engine what it needs, in the headless activation's line
// "extension waiting for approval ...".
inline constexpr char approvalPlace[] = "of the tunnel engine's network privilege";
// What the user does to let the tunnel engine run: the engine needs CAP_NET_ADMIN for its TUN
// device, and the notice's button asks for it the desktop's way (polkit, through pkexec and
// brellow-grant-engine), which asks for an administrator's password. The panel's notice and the
// error of a start that gave up waiting say the same sentence.
inline constexpr char approvalLead[] =
    "Allow Brellow's tunnel engine to manage the network: click Allow and enter an administrator's password.";
inline constexpr char approvalNotice[] =
    "Allow Brellow's tunnel engine to manage the network: click Allow and enter an administrator's password.";
// The button of that notice, which asks for the privilege.
inline constexpr char approvalButton[] = "Allow";
// The shortcut hints of the panel: the keys are Ctrl with a digit, a comma or Q.
inline constexpr char shortcutPrefix[] = "Ctrl+";
} // namespace PlatformTexts
