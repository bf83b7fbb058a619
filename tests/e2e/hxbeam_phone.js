// The "phone": Chromium driven through Playwright against hxbeam's page.
// argv: the address read from the QR code, a JSON list of files to choose
// (Unix paths) and the name of a file the PC will fail to store. It chooses
// the files through the page's own input and checks that at most three
// upload at once; it prints "five" and waits for a line before it sends the
// file the PC fails to store, which must show as failed; then it prints
// "rotate", reads the new address from standard input once the PC has
// renewed its code, and checks that the old one is refused. Prints "ok" at
// the end; exits non-zero on the first failed check.
"use strict";
const assert = require("node:assert/strict");
const { chromium } = require("playwright-core");

const [addr, filesJSON, badName] = process.argv.slice(2);
const files = JSON.parse(filesJSON);

// The next line on standard input (the test's answer).
const lines = require("node:readline").createInterface({ input: process.stdin });
const queue = [];
const waiting = [];
lines.on("line", (l) => (waiting.length ? waiting.shift()(l) : queue.push(l)));
const nextLine = () => new Promise((res) => (queue.length ? res(queue.shift()) : waiting.push(res)));

(async () => {
  const browser = await chromium.launch({ executablePath: process.env.HX_CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage();
    const r = await page.goto(addr);
    assert.equal(r.status(), 200);
    assert.equal(await page.title(), "禾岫快传 · 传文件到电脑");
    assert.ok(await page.locator("#summary").isHidden());
    assert.equal(await page.locator("#hist").innerText(), "还没有发送记录");

    // Hold the uploads as they leave: the page must have three in flight,
    // and no fourth until one of them has ended.
    const held = [];
    let seen = 0;
    await page.route("**/upload?*", async (route) => {
      const u = new URL(route.request().url());
      assert.equal(u.searchParams.get("t"), new URL(addr).searchParams.get("t"));
      seen++;
      if (seen <= 3) {
        held.push(route);
        return;
      }
      await route.continue();
    });
    await page.locator("#inAny").setInputFiles(files);
    assert.equal(await page.locator("#rows .row").count(), files.length);
    await page.waitForFunction(() => document.querySelectorAll('#rows .row[data-state="running"]').length === 3);
    await page.waitForTimeout(800);
    assert.equal(seen, 3, "a fourth upload started while three ran");
    assert.equal(await page.locator('#rows .row[data-state="waiting"]').count(), files.length - 3);
    assert.equal(await page.locator("#sTitle").innerText(), "正在上传");
    await held.shift().continue();  // one ends, the fourth may start
    await page.waitForFunction(() => document.querySelectorAll('#rows .row[data-state="done"]').length >= 1);
    for (const h of held) await h.continue();
    await page.waitForFunction(() => document.getElementById("sTitle").textContent === "全部完成 ✓", null, { timeout: 60000 });
    assert.equal(seen, files.length);
    assert.equal(await page.locator("#sCount").innerText(), `已完成 ${files.length} / ${files.length}`);
    assert.match(await page.locator("#sState").innerText(), new RegExp(`^${files.length} 个文件 · .* · 用时 \\d+ 秒$`));
    assert.ok(await page.locator("#retryAll").isHidden());
    const names = await page.locator("#rows .row .name").allInnerTexts();
    assert.deepEqual(names, files.map((f) => f.split("/").pop()));
    for (const st of await page.locator("#rows .row .st").allInnerTexts()) assert.match(st, /^完成 · \d/);
    assert.equal(await page.locator("#hist > div").count(), files.length);
    // Names are shown as text, never run as markup.
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await page.locator("#rows img").count(), 0);

    // A file the PC fails to store (the test makes the folder refuse it once
    // told): the reply counts it in `failed`, so the page shows it failed,
    // offers the retry, and the history marks it ✕.
    await page.unroute("**/upload?*");
    console.log("five");
    await nextLine();
    await page.locator("#inAny").setInputFiles([{ name: badName, mimeType: "text/plain", buffer: Buffer.from("x".repeat(1000)) }]);
    await page.waitForFunction(() => document.getElementById("sTitle").textContent === "部分失败", null, { timeout: 30000 });
    const last = page.locator("#rows .row").last();
    assert.equal(await last.getAttribute("data-state"), "failed");
    assert.equal(await last.locator(".st a").innerText(), "失败，点此重试");
    assert.ok(await page.locator("#retryAll").isVisible());
    assert.equal(await page.locator("#sState").innerText(), `完成 ${files.length} / ${files.length + 1}，失败 1 个（可点文件名下的「重试」）`);
    assert.match(await page.locator("#hist > div").first().innerText(), /^✕ /);
    // Tapping the link tries once more (and fails again the same way).
    await last.locator(".st a").click();
    await page.waitForFunction(() => document.querySelectorAll("#hist > div").length === 7);
    assert.equal(await last.getAttribute("data-state"), "failed");

    // The PC renews its code: this page's uploads fail with the status
    // until the new code is scanned; the old address gives the refusal page.
    console.log("rotate");
    const fresh = await nextLine();
    await page.locator("#inAny").setInputFiles([{ name: "late.txt", mimeType: "text/plain", buffer: Buffer.from("late") }]);
    await page.waitForFunction(() => document.querySelectorAll("#hist > div").length === 8);
    assert.equal(await page.locator("#rows .row").last().locator(".st a").getAttribute("title"), "服务器返回 403");
    const old = await page.goto(addr);
    assert.equal(old.status(), 403);
    assert.match(await page.locator("body").innerText(), /访问受限/);
    assert.equal((await page.goto(fresh)).status(), 200);
    assert.equal(await page.title(), "禾岫快传 · 传文件到电脑");
    console.log("ok");
  } finally {
    await browser.close();
    lines.close();
  }
})().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
