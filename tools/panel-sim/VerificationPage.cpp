#include "VerificationPage.h"

#include <QJsonDocument>

namespace {

const char style[] = R"(<style>
body { font: 16px/1.5 system-ui, sans-serif; margin: 0; background: #f4f5f7; color: #1d2433; }
main { max-width: 32rem; margin: 3rem auto; background: #fff; padding: 2rem; border-radius: 12px; }
.sim { font-size: 13px; color: #6b7280; margin-top: 0; }
#user-code { font: 600 28px ui-monospace, monospace; letter-spacing: 0.1em; }
[data-state=verified] { color: #166534; } [data-state=failed], [data-state=error] { color: #b91c1c; }
button { font-size: 16px; padding: 0.5rem 1.25rem; margin-right: 0.5rem; }
</style>)";

QByteArray frame(const QByteArray &title, const QByteArray &content)
{
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title + "</title>" + style
        + "</head>\n<body><main>\n<p class=\"sim\">panel-sim: a local stand-in for the Panel</p>\n" + content
        + "</main></body></html>\n";
}

const char script[] = R"(<script>
const signIn = JSON.parse(document.getElementById('sign-in').textContent);
function show(id, state, text) {
  const element = document.getElementById(id);
  element.dataset.state = state;
  element.textContent = text;
}
async function checkProof() {
  if (signIn.loopback_port === null) {
    show('proof', 'none', 'This sign-in carries no proof from the computer that started it.');
    return;
  }
  let nonce;
  try {
    const answer = await fetch(`http://127.0.0.1:${signIn.loopback_port}/brellow/sign-in-proof`, { cache: 'no-store' });
    if (!answer.ok) throw new Error(`status ${answer.status}`);
    nonce = (await answer.json()).nonce;
    if (typeof nonce !== 'string') throw new Error('no nonce');
  } catch (error) {
    show('proof', 'error', 'Could not reach the app on this computer to check this sign-in.');
    return;
  }
  try {
    const answer = await fetch('/device/proof', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user_code: signIn.user_code, nonce }) });
    const verdict = await answer.json();
    if (verdict.verified === true)
      show('proof', 'verified', 'Verified: this sign-in was started on this computer.');
    else
      show('proof', 'failed', 'Not verified: the app on this computer could not prove that it started this sign-in. Deny it unless you started it yourself.');
  } catch (error) {
    show('proof', 'error', 'Could not check the proof from this computer.');
  }
}
async function decide(decision) {
  for (const id of ['approve', 'deny']) document.getElementById(id).disabled = true;
  try {
    const answer = await fetch(`/device/${decision}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user_code: signIn.user_code }) });
    if (!answer.ok) throw new Error(`status ${answer.status}`);
    if (decision === 'approve')
      show('result', 'approved', 'Approved. The app will finish signing in; you can close this page.');
    else
      show('result', 'denied', 'Denied. This device will not be signed in.');
  } catch (error) {
    show('result', 'error', 'This sign-in can no longer be decided. Start a new one in the app.');
  }
}
document.getElementById('approve').addEventListener('click', () => decide('approve'));
document.getElementById('deny').addEventListener('click', () => decide('deny'));
if (signIn.state !== 'pending') {
  for (const id of ['approve', 'deny']) document.getElementById(id).disabled = true;
  show('result', 'error', `This sign-in is ${signIn.state}.`);
}
checkProof();
</script>)";

} // namespace

QByteArray VerificationPage::forSignIn(const QJsonObject &info)
{
    // Inside a script element only "<" could end the data early; JSON may escape it.
    const QByteArray data = QJsonDocument(info).toJson(QJsonDocument::Compact).replace("<", "\\u003c");
    const QByteArray content = "<h1>Sign in a device</h1>\n"
                               "<p>Check that this code matches the one the app shows:</p>\n"
                               "<p id=\"user-code\">"
        + info.value("user_code").toString().toHtmlEscaped().toUtf8()
        + "</p>\n<p>Device: <span id=\"device-name\">" + info.value("device_name").toString().toHtmlEscaped().toUtf8()
        + "</span></p>\n"
          "<p id=\"proof\" data-state=\"checking\">Checking that this sign-in was started on this computer…</p>\n"
          "<p><button id=\"approve\">Approve</button><button id=\"deny\">Deny</button></p>\n"
          "<p id=\"result\" data-state=\"pending\"></p>\n"
          "<script type=\"application/json\" id=\"sign-in\">"
        + data + "</script>\n" + script + "\n";
    return frame("Approve sign-in", content);
}

QByteArray VerificationPage::askForCode(const std::optional<QString> &unknownCode)
{
    QByteArray content = "<h1>Sign in a device</h1>\n";
    if (unknownCode)
        content += "<p id=\"result\" data-state=\"error\">No sign-in has the code "
            + unknownCode->toHtmlEscaped().toUtf8() + ".</p>\n";
    content += "<form method=\"get\" action=\"/device\"><p><label>Code shown by the app: "
               "<input id=\"code-input\" name=\"user_code\" autocomplete=\"off\"></label> "
               "<button id=\"go\">Continue</button></p></form>\n";
    return frame("Sign in a device", content);
}
