#!/usr/bin/env node
// Opens a sign-in page of the local Panel in Debian's headless Chromium and waits until the
// page's loopback proof (#proof) reaches a final state. Prints one JSON line with what the page
// showed and exits 0 only when the proof ended as expected: "verified", or with
// --without-permission "error".
//
//   node verify-proof.js [--without-permission] <page URL> [timeout in ms, default 20000]
//
// The page is served from 127.0.0.1 like everything here, but a real Panel's page comes from
// the public internet, and only then do the browser's Local Network Access rules apply to its
// request for the nonce. So the page's address is declared public to Chromium
// (--ip-address-space-overrides=127.0.0.1:PORT=public). A public page may reach the loopback
// listener only once the user has allowed it "local network access" (the loopback-network
// permission) in a prompt; headless Chromium shows no prompt and denies. The script grants
// that permission to the page's origin beforehand, as the user would, through the DevTools
// protocol (Browser.grantPermissions with "loopbackNetwork"); --without-permission leaves it
// out, and then the page's request must fail.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const FINAL_STATES = ['verified', 'failed', 'error', 'none'];

function usage(message) {
    process.stderr.write(`verify-proof: ${message}\n`
        + 'usage: node verify-proof.js [--without-permission] <page URL> [timeout ms]\n');
    process.exit(2);
}

function parseArguments(argv) {
    let withPermission = true;
    if (argv[0] === '--without-permission') {
        withPermission = false;
        argv = argv.slice(1);
    }
    if (argv.length < 1 || argv.length > 2)
        usage('expected a page URL and an optional timeout');
    let url;
    try {
        url = new URL(argv[0]);
    } catch (e) {
        usage(`not a URL: ${JSON.stringify(argv[0])}`);
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:')
        usage(`not an http(s) URL: ${url.href}`);
    let timeout = 20000;
    if (argv.length === 2) {
        timeout = Number(argv[1]);
        if (!Number.isInteger(timeout) || timeout <= 0)
            usage(`not a positive whole number of milliseconds: ${JSON.stringify(argv[1])}`);
    }
    if (url.hostname !== '127.0.0.1' || !url.port)
        usage(`not a page on 127.0.0.1 with a port: ${url.href}`);
    return { url: url.href, origin: url.origin, port: url.port, timeout, withPermission };
}

// What the page shows right now: the proof element's state and text, and the user code.
async function snapshot(page) {
    return page.evaluate(() => {
        const proof = document.querySelector('#proof');
        const code = document.querySelector('#user-code');
        return {
            state: proof ? proof.getAttribute('data-state') : null,
            text: proof ? proof.textContent.trim() : null,
            userCode: code ? code.textContent.trim() : null,
        };
    }).catch((e) => ({ state: null, text: null, userCode: null, evaluateError: String(e) }));
}

async function main() {
    const { url, origin, port, timeout, withPermission } = parseArguments(process.argv.slice(2));
    const expected = withPermission ? 'verified' : 'error';
    // A fresh profile per run, so no cache, cookie or earlier permission decision takes part.
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'brellow-chromium-'));
    let context;
    const log = [];
    let result = { state: null, text: null, userCode: null };
    try {
        context = await chromium.launchPersistentContext(profile, {
            executablePath: '/usr/bin/chromium',
            headless: true,
            args: [
                '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--disable-quic',
                // The page's address counts as the public internet, as a real Panel's does.
                `--ip-address-space-overrides=127.0.0.1:${port}=public`,
            ],
            timeout,
        });
        const page = context.pages()[0] || await context.newPage();
        if (withPermission) {
            // What the user grants in the prompt: this origin may reach the loopback address space.
            // (The grant lasts as long as this DevTools session: it stays attached.)
            const devtools = await context.newCDPSession(page);
            await devtools.send('Browser.grantPermissions', { origin, permissions: ['loopbackNetwork'] });
        }
        page.on('console', (m) => log.push(`console ${m.type()}: ${m.text()}`));
        page.on('pageerror', (e) => log.push(`page error: ${e.message}`));
        page.on('requestfailed', (r) => log.push(`request failed: ${r.method()} ${r.url()}: ${r.failure() && r.failure().errorText}`));

        const response = await page.goto(url, { waitUntil: 'load', timeout });
        if (!response || !response.ok())
            log.push(`page answered ${response ? response.status() : 'nothing'}`);
        try {
            await page.waitForFunction((states) => {
                const proof = document.querySelector('#proof');
                return proof && states.includes(proof.getAttribute('data-state'));
            }, FINAL_STATES, { timeout });
        } catch (e) {
            log.push(`no final proof state within ${timeout} ms`);
        }
        result = await snapshot(page);
    } catch (e) {
        log.push(`browser: ${e.message}`);
    } finally {
        if (context)
            await context.close().catch(() => {});
        fs.rmSync(profile, { recursive: true, force: true });
    }
    process.stdout.write(JSON.stringify(result) + '\n');
    if (result.state !== expected) {
        for (const line of log)
            process.stderr.write(line + '\n');
        process.stderr.write(`verify-proof: expected data-state ${JSON.stringify(expected)}, saw ${JSON.stringify(result.state)}\n`);
        return 1;
    }
    return 0;
}

main().then((code) => process.exit(code), (e) => {
    process.stderr.write(`verify-proof: ${e.stack || e}\n`);
    process.exit(1);
});
