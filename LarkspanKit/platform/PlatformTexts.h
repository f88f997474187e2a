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
// What the user does to let the tunnel engine run: the command that grants the engine
// CAP_NET_ADMIN for its TUN device (the path is the packaged engine's); the panel's notice, which
// shows the command in a well of its own; and the error of a start that gave up waiting, which
// carries it in straight quotes, so that it can be copied into a terminal as it is.
inline constexpr char approvalCommand[] = "sudo setcap cap_net_admin+ep /usr/libexec/brellow/brellow-engine";
inline constexpr char approvalLead[] = "Allow Brellow's tunnel engine to manage the network: run this command in a terminal.";
inline constexpr char approvalNotice[] = "Allow Brellow's tunnel engine to manage the network: run "
                                         "\"sudo setcap cap_net_admin+ep /usr/libexec/brellow/brellow-engine\" "
                                         "in a terminal.";
// The button of that notice, which opens the help page on granting the engine its privilege
// (the build setting BRELLOW_PRIVILEGE_HELP_URL).
inline constexpr char approvalButton[] = "Show How";
// The shortcut hints of the panel: the keys are Ctrl with a digit, a comma or Q.
inline constexpr char shortcutPrefix[] = "Ctrl+";
} // namespace PlatformTexts
