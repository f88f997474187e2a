"""The secret audit of a run: the secrets that went by (device codes, loopback nonces, device
tokens, auth keys) are collected as the run goes, and at its end every file under the run's
folders, everything printed and every bus state read is searched for them. A secret may sit only
in the keyring (encrypted by gnome-keyring) and in the engine's own state files, which must be
0600. The same rule as the audit test, for a run of any length."""
import base64
import json
import os
import stat
import urllib.parse
import urllib.request


def forms(secret):
    """A secret as written and in the encodings a careless write would use."""
    raw = secret.encode()
    return {raw, base64.b64encode(raw).rstrip(b"="), urllib.parse.quote(secret, safe="-._~").encode()}


class SecretAudit:
    def __init__(self, engine_state):
        self.engine_state = engine_state
        self.secrets = {}  # secret -> what it is
        self.texts = {}  # where -> bytes printed or read from the bus

    def add(self, kind, value):
        if value and value not in self.secrets:
            self.secrets[value] = f"{kind} {len(self.secrets) + 1}"

    def collect_engine_credentials(self):
        """Every credential the running engine was started with (each engine process keeps its
        own record, so this is called after every step that may start one)."""
        try:
            with open(os.path.join(self.engine_state, "received.json")) as file:
                received = json.load(file)
        except (OSError, ValueError):
            return
        for options in received.get("starts", []):
            for key in ("device_token", "auth_key"):
                value = options.get(key)
                if isinstance(value, str):
                    self.add(key, value)

    def collect_sign_in(self, panel_url, page_origin, user_code):
        """The sign-in's device code at panel-sim, and its loopback nonce fetched as the Panel's
        verification page (at `page_origin`) fetches it."""
        with urllib.request.urlopen(panel_url + "/sim/sign-ins", timeout=10) as answer:
            records = json.load(answer)["sign_ins"]
        record = next((r for r in records if r.get("user_code") == user_code), None)
        if record is None:
            raise RuntimeError(f"panel-sim has no sign-in {user_code}")
        self.add("device code", record["device_code"])
        port = record.get("loopback_port")
        if port:
            self.add("nonce", fetch_nonce(port, page_origin))

    def note_text(self, where, text):
        self.texts[where] = self.texts.get(where, b"") + (text if isinstance(text, bytes) else text.encode())

    def search(self, roots):
        """(findings, files searched): every secret found outside the engine's own 0600 state."""
        findings = []
        files = 0
        seen = set()
        for root in roots:
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    if path in seen or os.path.islink(path):
                        continue
                    seen.add(path)
                    try:
                        info = os.stat(path)
                        if not stat.S_ISREG(info.st_mode) or info.st_size > 64 * 1024 * 1024:
                            continue
                        with open(path, "rb") as file:
                            contents = file.read()
                    except OSError:
                        continue
                    files += 1
                    if self.engine_own(path, info):
                        continue
                    findings += [f"{what} in {path}" for what in self.found_in(contents)]
        for where, text in self.texts.items():
            findings += [f"{what} in {where}" for what in self.found_in(text)]
        return findings, files

    def engine_own(self, path, info):
        return (path.startswith(self.engine_state + os.sep) and not path.endswith(".log")
                and stat.S_IMODE(info.st_mode) == 0o600)

    def found_in(self, contents):
        return [what for secret, what in self.secrets.items() if any(form in contents for form in forms(secret))]


def fetch_nonce(port, origin):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/brellow/sign-in-proof", headers={"Origin": origin})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.load(answer)["nonce"]
