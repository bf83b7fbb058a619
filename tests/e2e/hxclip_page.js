// Drives hxclip's page in Chromium through Playwright against a running
// instance. argv: base URL, the cliptool command line (JSON list) used to read
// the clipboard back. Exits non-zero on the first failed check.
"use strict";
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const { chromium } = require("playwright-core");

const base = process.argv[2];
const cliptool = JSON.parse(process.argv[3]);
// The reader is another Wine program: it can find the clipboard still held
// by hxclip, which reads back what it has just written, for longer than its
// own second of retries, and Wine now and then ends a program before it runs.
// Three tries before the check fails.
const readClip = (fmt, file) => {
  for (let left = 2; ; left--) {
    try {
      execFileSync(cliptool[0], [...cliptool.slice(1), "get", String(fmt), file.win], { stdio: "ignore" });
      return require("node:fs").readFileSync(file.unix);
    } catch (e) {
      if (left === 0) throw e;
    }
  }
};

(async () => {
  const browser = await chromium.launch({ executablePath: process.env.HX_CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
  try {
    const page = await browser.newPage();
    const lists = [];
    page.on("request", (r) => { if (r.url().includes("/api/entries")) lists.push(r.url()); });
    await page.goto(base + "/");
    assert.equal(await page.title(), "禾岫剪贴板");
    const cards = page.locator("#list .card");
    await cards.first().waitFor();
    assert.equal(await cards.count(), 5);
    // Pinned first, outlined; text shown as text, never as markup.
    assert.match(await cards.nth(0).locator(".head").innerText(), /★ 已置顶/);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await page.locator("#list img.img").count(), 1);
    assert.equal(await cards.nth(2).locator(".body").innerText(), "<img src=x onerror=window.__owned=1> & \"q\"");
    assert.match(await cards.nth(0).locator(".time").innerText(), /^(今天 \d\d:\d\d:\d\d|\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)$/);
    assert.equal(await page.locator(".meta").innerText(), "7×5 · 2.1 KB · PNG");

    // Search as typing stops: one request after the last key, not one per key.
    const before = lists.length;
    await page.locator("#q").pressSequentially("ABC", { delay: 60 });
    await page.waitForTimeout(150);
    assert.equal(lists.length, before);
    await page.waitForTimeout(600);
    assert.equal(lists.length - before, 1);
    assert.ok(lists.at(-1).endsWith("/api/entries?q=ABC&kind=all"), lists.at(-1));
    assert.equal(await cards.count(), 2);
    await page.locator("#q").fill("no such thing");
    await page.locator("#list .empty").waitFor();
    assert.equal(await page.locator("#list .empty").innerText(), "暂无匹配记录");
    await page.locator("#q").fill("");
    await page.waitForTimeout(500);

    // Kind filter.
    await page.getByRole("button", { name: "文件", exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll("#list .card").length === 1);
    assert.equal(await page.locator("#list .file").first().getAttribute("title"), "C:\\Abc\\1.txt");
    await page.getByRole("button", { name: "全部", exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll("#list .card").length === 5);

    // Copy back, read by another program.
    const textCard = cards.filter({ hasText: "plain xabcx" });
    await textCard.getByRole("button", { name: "复制" }).click();
    await page.locator("#toast", { hasText: "已写入剪贴板，可直接粘贴" }).waitFor();
    const got = readClip(13, JSON.parse(process.argv[4]));
    assert.equal(got.toString("utf16le").replace(/\0+$/, ""), "plain xabcx");

    // Image viewer opens on a click and closes on the next.
    await page.locator("#list img.img").click();
    await page.locator("#viewer").waitFor({ state: "visible" });
    await page.locator("#viewer").click();
    await page.locator("#viewer").waitFor({ state: "hidden" });

    // Pin moves a card to the top; delete removes one.
    await cards.filter({ hasText: "plain xabcx" }).getByRole("button", { name: "☆ 置顶" }).click();
    await page.waitForFunction(() => document.querySelectorAll("#list .card.pinned").length === 2);
    await cards.filter({ hasText: "C:\\Abc\\1.txt" }).getByRole("button", { name: "删除" }).click();
    await page.waitForFunction(() => document.querySelectorAll("#list .card").length === 4);

    // Clear asks first; a refusal keeps everything.
    const asked = [];
    page.once("dialog", (d) => { asked.push(d.message()); d.dismiss(); });
    await page.getByRole("button", { name: "清空" }).click();
    await page.waitForTimeout(400);
    assert.equal(await cards.count(), 4);
    page.once("dialog", (d) => { asked.push(d.message()); d.accept(); });
    await page.getByRole("button", { name: "清空" }).click();
    await page.locator("#list .empty", { hasText: "暂无记录 — 复制任意内容试试" }).waitFor();
    assert.deepEqual(asked, ["确定清空全部历史（含置顶）？", "确定清空全部历史（含置顶）？"]);

    // A refused request shows its text in the toast.
    await page.evaluate(() => post("/api/copy", { id: "gone" }));
    await page.locator("#toast", { hasText: "条目不存在" }).waitFor();
    console.log("page checks passed");
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
