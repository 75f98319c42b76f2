// Declarations of the magstation ES module (magstation.mjs).

/** The names of a station's 14 quantities, in the order of the C struct magstation_station. */
export type QuantityName =
    | 'gm_lat' | 'gm_long' | 'modip' | 'fh' | 'dip'
    | 'x_north' | 'y_east' | 'z_down' | 'f_total' | 'dec'
    | 'gm_lat_raw' | 'gm_long_raw' | 'modip_raw' | 'dip_raw';

export declare const quantities: readonly QuantityName[];

/**
 * One station's results: each quantity the exact value of the library's
 * float, as a number; all NaN when `fault` is not 0.
 */
export type Station = { [name in QuantityName]: number } & {
    /**
     * 0, or the C interface's fault number (7201 sqrt DOMAIN, 4205 cos TLOSS,
     * 9001 altitude, 9002 latitude NaN, 9003 longitude NaN ...).
     */
    fault: number;
    /** The report code of the fault ("M6201"), "" for 0. */
    faultCode: string;
    /** The report text of the fault ("sqrt: DOMAIN error"), "" for 0. */
    faultText: string;
};

/** Many stations' results, a column each; NaN in every column where `fault` is not 0. */
export type Stations = { [name in QuantityName]: Float32Array } & {
    fault: Int32Array;
};

/** A latitude or longitude read by readCoordinate. */
export interface Coordinate {
    /** The float read, as a number: S and W negative, never -0. */
    degrees: number;
    /** The coordinate a hemisphere letter says it is; null without one. */
    axis: 'latitude' | 'longitude' | null;
    /**
     * The shortest text that reads back as the same float, through the
     * dialogue's reader too: the table tool's lat or lon column ("40.133335").
     */
    decimal: string;
}

/**
 * What readCoordinate throws for a text that is no coordinate: a
 * SyntaxError, or a RangeError for a hemisphere form beyond its
 * hemisphere ("91N"). Its message is `magstation: "TEXT": REASON`.
 */
export interface CoordinateError extends Error {
    /** What is wrong. */
    problem: 'not-a-number' | 'bad-part' | 'bad-hemisphere' | 'beyond-hemisphere';
    /**
     * The reader's reason, as the table tool's message gives it after the
     * field: "F6103 invalid number", "minutes of 60 or more",
     * "a hemisphere letter inside the number", "beyond 90 degrees north",
     * "empty value".
     */
    reason: string;
}

/** What a program wrote and how it ended. */
export interface ProgramRun {
    /** Standard output, decoded as UTF-8. */
    stdout: string;
    /** Standard error, decoded as UTF-8. */
    stderr: string;
    /** The exit status. */
    status: number;
    /** Standard output's bytes, exactly as written. */
    stdoutBytes: Uint8Array;
    /** Standard error's bytes, exactly as written. */
    stderrBytes: Uint8Array;
}

/** Standard input for a program: text (sent as UTF-8) or bytes. */
export type ProgramInput = string | Uint8Array | ArrayBuffer;

/**
 * Every number argument is checked before anything is computed: a value
 * that is no number (null, a string, a boolean, a BigInt, a Number object,
 * undefined where nothing stands for it) is a TypeError, as is an array
 * element that is no number; a fault number that is no integer in
 * -2147483648 ... 2147483647 (the C interface's int) is a RangeError. An
 * altitude left out or undefined is the dialogue's 300 km. A NaN, whatever
 * its bits (signalling, negative, with a payload), reaches the library as
 * the one quiet NaN, so that compute and computeArray give the same fault
 * for it: 9002 for the latitude, 9003 for the longitude, 9001 for the
 * altitude.
 */
export interface Magstation {
    /** The library's version, "MAJOR.MINOR.PATCH". */
    readonly version: string;
    readonly quantities: readonly QuantityName[];

    /**
     * One station. Latitude and longitude in degrees, altitude in km
     * (-1000 ... 1000000, else fault 9001); each is rounded to the nearest
     * float first, as Math.fround rounds. A NaN latitude is fault 9002, a
     * NaN longitude 9003.
     * @throws TypeError when an argument is no number.
     */
    compute(latitude: number, longitude: number, altitudeKm?: number): Station;

    /**
     * Many stations, bit for bit what compute gives each. Plain arrays are
     * rounded to floats as Float32Array.from rounds; the altitude is one
     * number for all, or one per station. Other typed arrays are rounded
     * in the same way.
     * @throws RangeError when the lengths differ.
     * @throws TypeError when an input is no array, or a plain array holds
     *   what is no number.
     */
    computeArray(
        latitude: Float32Array | ArrayLike<number>,
        longitude: Float32Array | ArrayLike<number>,
        altitudeKm?: number | Float32Array | ArrayLike<number>,
    ): Stations;

    /**
     * A latitude or longitude as the table tool reads a coordinate field,
     * through its reader (without a semicolon delimiter, so a comma is no
     * decimal point): a number as the dialogue reads it (`40`, `-12.5`,
     * `1.5D2`), with a hemisphere letter at either end (`40.5N`, `N 40.5`,
     * `105W`), or degrees, minutes and seconds (`40°08'N`, `40d30'15"`,
     * `40:30:00N`, `105°14′W`), rounded once to the float nearest its exact
     * value. Blanks and tabs around the text are passed over. A letter N
     * or S refuses more than 90 degrees, E or W more than 180; a plain
     * number may be anything the dialogue reads.
     * @throws TypeError when the text is no string.
     * @throws CoordinateError (a SyntaxError or RangeError) when it is no coordinate.
     */
    readCoordinate(text: string): Coordinate;

    /**
     * The report code of a fault number, "" for 0, "?" for an integer that is no fault.
     * @throws TypeError when it is no number; RangeError when it is no integer in -2^31 ... 2^31 - 1.
     */
    faultCode(fault: number): string;
    /**
     * The report text of a fault number, "" for 0, "not a fault number" for an integer that is no fault.
     * @throws TypeError when it is no number; RangeError when it is no integer in -2^31 ... 2^31 - 1.
     */
    faultText(fault: number): string;

    /**
     * magstation-table with these arguments and `input` on its standard
     * input: what the program writes, byte for byte, and its status. Its
     * --input-file sees an empty file system of its own.
     */
    table(input?: ProgramInput, args?: readonly string[]): Promise<ProgramRun>;

    /** The magstation dialogue with `input` as its redirected standard input. */
    dialogue(input?: ProgramInput): Promise<ProgramRun>;
}

export interface MagstationOptions {
    /** Where magstation.wasm is, resolved against the module's own URL; beside it by default. */
    wasmUrl?: string | URL;
    /** The bytes of magstation.wasm, instead of loading them. */
    wasmBinary?: ArrayBuffer | Uint8Array;
    /** magstation.wasm compiled already. */
    wasmModule?: WebAssembly.Module;
}

/** Loads and compiles magstation.wasm once, and gives the functions over it. */
export declare function createMagstation(options?: MagstationOptions): Promise<Magstation>;
export default createMagstation;
