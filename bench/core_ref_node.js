// Reference for the load benchmark: Node reading a file and JSON.parse-ing it (JSON Lines
// files line by line), in a fresh process. Prints wall time and peak memory.
const fs = require('fs');
const path = process.argv[2];
const t0 = process.hrtime.bigint();
const text = fs.readFileSync(path, 'utf8');
let data;
if (/\.(jsonl|ndjson)$/i.test(path)) {
    data = [];
    for (const line of text.split('\n')) {
        const t = line.trim();
        if (t) data.push(JSON.parse(t));
    }
} else {
    data = JSON.parse(text);
}
const t1 = process.hrtime.bigint();
const peak = process.resourceUsage().maxRSS / 1024;
const file = fs.statSync(path).size / (1024 * 1024);
console.log(`load ${(Number(t1 - t0) / 1e9).toFixed(3)} s  peak ${peak.toFixed(1)} MiB = ${(peak / file).toFixed(2)}x file`);
