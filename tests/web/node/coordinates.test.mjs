// readCoordinate: a latitude or longitude read by the table tool's reader
// of coordinate fields, which the module holds; checked against the table
// tool run in the same module on the same texts, field by field: the same
// Real, the same axis and the same reason for a refusal.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { magstation } from './support.mjs';

let m;
before(async () => {
    m = await magstation();
});

const dms = (d, mi = 0, s = 0) => d + mi / 60 + s / 3600;

// Text, the value it reads as (rounded to a float here) and its axis.
const READS = [
    ['40', 40, null],
    ['-33.9', -33.9, null],
    ['.5', 0.5, null],
    ['1.5D1', 15, null],
    ['1.5+1', 15, null],
    ['1.5-2', 0.015, null],
    ['1e-45', 1e-45, null],
    ['40N', 40, 'latitude'],
    ['40.5n', 40.5, 'latitude'],
    ['N40.5', 40.5, 'latitude'],
    ['N 40.5', 40.5, 'latitude'],
    ['40.5 N', 40.5, 'latitude'],
    ['12.05S', -12.05, 'latitude'],
    ['105W', -105, 'longitude'],
    ['75.5e', 75.5, 'longitude'],
    ['90N', 90, 'latitude'],
    ['90S', -90, 'latitude'],
    ['90.00000001N', 90, 'latitude'],
    ['180W', -180, 'longitude'],
    ["40°08'N", dms(40, 8), 'latitude'],
    ["105°14'W", -dms(105, 14), 'longitude'],
    ['40°30′15″S', -dms(40, 30, 15), 'latitude'],
    ['40d30\'15"', dms(40, 30, 15), null],
    ['40° 30\' 15.5"', dms(40, 30, 15.5), null],
    ["40d30'N", dms(40, 30), 'latitude'],
    ['40:30:00N', 40.5, 'latitude'],
    ['105:15:00W', -105.25, 'longitude'],
    ['40:30', 40.5, null],
    ['-40:30', -40.5, null],
    ['0S', 0, 'latitude'],
    ['-0', 0, null],
    ['0d0\'W', 0, 'longitude'],
];

// Text, the error, its problem and the reason the table tool gives too.
const REFUSALS = [
    ['forty', SyntaxError, 'not-a-number', 'F6103 invalid number'],
    ['40,5', SyntaxError, 'not-a-number', 'F6103 invalid number'],
    ['1e39', SyntaxError, 'not-a-number', 'F6104 value out of single-precision range'],
    ['', SyntaxError, 'not-a-number', 'empty value'],
    ["40°61'N", SyntaxError, 'bad-part', 'minutes of 60 or more'],
    ['40:30:60', SyntaxError, 'bad-part', 'seconds of 60 or more'],
    ["40.5°30'", SyntaxError, 'bad-part', 'degrees with a fraction before the minutes'],
    ['40°30', SyntaxError, 'bad-part', 'minutes without a minute mark'],
    ['40N30', SyntaxError, 'bad-hemisphere', 'a hemisphere letter inside the number'],
    ['N40S', SyntaxError, 'bad-hemisphere', 'two hemisphere letters'],
    ['-40N', SyntaxError, 'bad-hemisphere', 'a sign and a hemisphere letter'],
    ['91N', RangeError, 'beyond-hemisphere', 'beyond 90 degrees north'],
    ['90.0001S', RangeError, 'beyond-hemisphere', 'beyond 90 degrees south'],
    ["180°00'01\"E", RangeError, 'beyond-hemisphere', 'beyond 180 degrees east'],
    ['200W', RangeError, 'beyond-hemisphere', 'beyond 180 degrees west'],
];

const refusal = (text) => {
    try {
        m.readCoordinate(text);
    } catch (e) {
        return e;
    }
    assert.fail(`"${text}" was read`);
};

// A CSV field holding the text: quoted when it holds a comma (no text here
// holds a comma and a quote).
const csvField = (text) => (text.includes(',') ? `"${text}"` : text);

describe('readCoordinate', () => {
    for (const [text, value, axis] of READS) {
        test(`reads ${text}`, () => {
            const r = m.readCoordinate(text);
            assert.deepEqual(Object.keys(r), ['degrees', 'axis', 'decimal']);
            assert.ok(Object.is(r.degrees, Math.fround(value)), `${r.degrees}`);
            assert.equal(r.axis, axis);
            assert.equal(Math.fround(Number(r.decimal)), r.degrees);
        });
    }

    for (const [text, type, problem, reason] of REFUSALS) {
        test(`refuses "${text}": ${reason}`, () => {
            const e = refusal(text);
            assert.ok(e instanceof type, `${e.name}`);
            assert.equal(e.problem, problem);
            assert.equal(e.reason, reason);
            assert.equal(e.message, `magstation: "${text}": ${reason}`);
        });
    }

    test('passes over the blanks and tabs around the text, as the table divides its lines', () => {
        assert.deepEqual(m.readCoordinate(" \t40°08'N\t "), m.readCoordinate("40°08'N"));
        assert.equal(refusal(' \t ').reason, 'empty value');
    });

    test('a field begins with a letter is no plain number: E5 is 5 degrees east', () => {
        assert.deepEqual(m.readCoordinate('E5'), { degrees: 5, axis: 'longitude', decimal: '5' });
    });

    test('refuses nan, and texts longer than any number', () => {
        assert.equal(refusal('nan').reason, 'F6103 invalid number');
        assert.equal(refusal('1'.repeat(101)).reason, 'F6103 invalid number');
        assert.equal(m.readCoordinate(`${'0'.repeat(98)}40`).degrees, 40);
    });

    for (const [name, value] of [['a number', 40], ['null', null], ['nothing', undefined], ['an array', ['40']]]) {
        test(`a TypeError for ${name}`, () => assert.throws(() => m.readCoordinate(value), TypeError));
    }
});

// The table tool, as a latitude field of CSV with --fields (so that blanks
// may stand inside a field), and then the shortest texts read back.
describe('the table tool', () => {
    test('reads each text as the same Real with the same axis', async () => {
        const input = ['text,other', ...READS.map(([text]) => `${csvField(text)},7`)].join('\n') + '\n';
        const fields = await m.table(input, ['--csv', '--fields', '1,2', '--all']);
        assert.equal(fields.stderr, '');
        const read = READS.map(([text]) => m.readCoordinate(text));
        // A longitude's letter puts the field second, as the table swaps it.
        const plain = read.map((r) => (r.axis === 'longitude' ? `7 ${r.decimal}` : `${r.decimal} 7`)).join('\n') + '\n';
        const reference = await m.table(plain, ['--all']);
        assert.equal(reference.stderr, '');
        const fieldRows = fields.stdout.trimEnd().split('\n').slice(1);
        const referenceRows = reference.stdout.trimEnd().split('\n').slice(1);
        READS.forEach(([text], k) => {
            const results = fieldRows[k].split(',').slice(-14).join(' ');
            const row = referenceRows[k].split(' ');
            assert.equal(row.slice(2).join(' '), results, text);
            // The shortest text is the table's own lat or lon column.
            assert.equal(read[k].axis === 'longitude' ? row[1] : row[0], read[k].decimal, text);
        });
    });

    test('refuses each text with the same reason', async () => {
        const input = ['text,other', ...REFUSALS.map(([text]) => `${csvField(text)},7`)].join('\n') + '\n';
        const run = await m.table(input, ['--csv', '--fields', '1,2']);
        const messages = run.stderr.trimEnd().split('\n');
        assert.equal(messages.length, REFUSALS.length);
        REFUSALS.forEach(([text, , , reason], k) => {
            assert.ok(messages[k].startsWith(`magstation-table: line ${k + 2}: `), messages[k]);
            assert.ok(messages[k].endsWith(`lat${text === '' ? '' : ` "${text}"`}: ${reason}`), messages[k]);
        });
    });
});
