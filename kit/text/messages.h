// Every text the drivers show, by its section and number in the phrases file
// (TEXT/DAZOREV5.DAT, built from data/phrases/english.txt), and the numbers
// the internal error message shows. The only place these numbers are written.
#pragma once

// Sections of the phrases file.
inline constexpr int SECTION_GRAPHICS = 1;   // vector drivers: font, colour names, closing text
inline constexpr int SECTION_DRIVERS = 4;    // every driver's messages, labels and buttons

// Section 4, buttons: a text, then after '|' the keys of each button,
// groups separated by '|'. Button 1 stops or gives up in every dialog.
inline constexpr int PHRASE_STOP_BUTTONS = 101;    // Y, y stop; N, n, Esc go on
inline constexpr int PHRASE_RETRY_BUTTONS = 102;   // G, g, Esc give up; R, r, Enter retry

// Section 4, messages and questions.
inline constexpr int PHRASE_FINISHED = 104;            // on standard error at the end of a vector run
inline constexpr int PHRASE_NO_PATTERNS = 106;         // DOTPATS.DAT could not be loaded (%s path, %s reason)
inline constexpr int PHRASE_NO_BAND_MEMORY = 107;      // no band buffer
inline constexpr int PHRASE_STOP_QUESTION = 108;       // Esc or Ctrl-Break: stop the output?
inline constexpr int PHRASE_PEN_TITLE = 109;           // pen-change dialog: title row
inline constexpr int PHRASE_PEN_LOAD = 122;            // pen-change dialog: "load these pens"
inline constexpr int PHRASE_PEN_LINE = 123;            // pen-change dialog: one pen (%d, %s)
inline constexpr int PHRASE_PEN_KEYS = 127;            // pen-change dialog: the keys
inline constexpr int PHRASE_STARTING = 115;            // status while starting up
inline constexpr int PHRASE_RENDERING = 116;           // raster status: a band is drawn
inline constexpr int PHRASE_SENDING = 117;             // raster status: a band is sent
inline constexpr int PHRASE_PLOTTING = 118;            // vector status once start-up is complete
inline constexpr int PHRASE_PRINTER_NAME = 120;        // "LPT%d printer port"
inline constexpr int PHRASE_SERIAL_NAME = 121;         // "COM%d serial port"
inline constexpr int PHRASE_READY_QUESTION = 125;      // prompt before output (buttons 101)
inline constexpr int PHRASE_ALL_COLOURS = 126;         // colour field outside pen sorting
inline constexpr int PHRASE_COMMAND_LINE = 190;        // wrong command line (%s program)
inline constexpr int PHRASE_NO_METAFILE_NAMED = 191;   // META= without a name (%s program)
inline constexpr int PHRASE_NO_DEVDEF_NAMED = 192;     // V= without a name (%s program)
inline constexpr int PHRASE_INTERNAL_ERROR = 199;      // "Internal error %d!"
inline constexpr int PHRASE_NOT_READY = 201;           // port: not ready, time-out (retry buttons)
inline constexpr int PHRASE_NO_PAPER = 202;            // port: out of paper (retry buttons)
inline constexpr int PHRASE_CANNOT_OPEN = 203;         // port: the output cannot be opened
inline constexpr int PHRASE_PORT_ERROR = 204;          // port: any other error
inline constexpr int PHRASE_DISK_FULL = 205;           // port: disk full
inline constexpr int PHRASE_NO_PORT = 206;             // port not created or not opened
inline constexpr int PHRASE_DEFINITION_ERROR = 402;    // device definition (%s name, %d error, %d line)
inline constexpr int PHRASE_NO_DEVICE_MEMORY = 403;    // no memory for the definition, device, transform
inline constexpr int PHRASE_NO_READER = 505;           // no memory for the metafile reader
inline constexpr int PHRASE_VERSION = 9999;            // the phrases file's version text

// Section 4, what is wrong with a metafile: a message, and the reason it shows.
inline constexpr int PHRASE_METAFILE_UNREADABLE = 530;   // %s metafile as given, %s the system's reason
inline constexpr int PHRASE_METAFILE_FAULT = 531;        // %s metafile, %s one of the reasons below
inline constexpr int PHRASE_FAULT_EMPTY = 532;
inline constexpr int PHRASE_FAULT_NOT_METAFILE = 533;
inline constexpr int PHRASE_FAULT_FOREIGN = 534;           // %s the identity it names
inline constexpr int PHRASE_FAULT_UNKNOWN_ELEMENT = 535;   // %d class, %d id, %s byte
inline constexpr int PHRASE_FAULT_SHORT_ELEMENT = 536;     // %s byte
inline constexpr int PHRASE_FAULT_OPEN_PICTURE = 537;      // %s byte
inline constexpr int PHRASE_FAULT_OUT_OF_ORDER = 538;      // %s element name, %s byte
inline constexpr int PHRASE_FAULT_DIRECT_COLOUR = 539;
inline constexpr int PHRASE_FAULT_READ_ERROR = 540;     // %s the system's reason
inline constexpr int PHRASE_FAULT_PRECISION = 541;      // %s element name, %s byte, %ld bits
inline constexpr int PHRASE_FAULT_NO_END = 542;         // %s byte
inline constexpr int PHRASE_FAULT_EMPTY_EXTENT = 543;   // %s the extent's corners, %s byte
// %s metafile as given, %s the temporary directory, %s the system's reason
inline constexpr int PHRASE_METAFILE_NOT_COPIED = 549;

// Section 4, the page driver: why its pages cannot be made or drawn.
inline constexpr int PHRASE_PAGE_TYPEFACES = 560;    // %s, %s the two typeface files, %s their directory
inline constexpr int PHRASE_PAGE_SIZE = 561;         // %ld width, %ld height, %ld the largest side
inline constexpr int PHRASE_PAGE_RESOLUTION = 562;   // %ld dots per inch
inline constexpr int PHRASE_PAGE_DOTS = 563;         // %ld width, %ld height, %ld dpi, %ld the most dots
inline constexpr int PHRASE_PAGE_DRAWING = 564;      // %s cairo's words for what went wrong
inline constexpr int PHRASE_PAGE_ENCODING = 565;     // the PNG image could not be encoded
inline constexpr int PHRASE_PAGE_DATE = 568;         // %s SOURCE_DATE_EPOCH, not a decimal number of seconds

// Section 4, a data file that cannot be used (%s path, %s reason at the end
// of each message), and the reasons.
inline constexpr int PHRASE_NO_CODE_PAGE_FILE = 566;   // (%d code page, %s, %s)
inline constexpr int PHRASE_NO_BITMAP_FONT = 567;      // (%ld smallest, %ld largest size, %s, %s)
inline constexpr int PHRASE_DATA_EMPTY = 570;
inline constexpr int PHRASE_DATA_SHORT = 571;   // (%ld bytes)
inline constexpr int PHRASE_DATA_DAMAGED = 572;
inline constexpr int PHRASE_DATA_NO_TABLE = 573;   // (%d code page)
inline constexpr int PHRASE_DATA_MEMORY = 574;

// Section 4, what the output port tried and why it failed: shown under the
// port's own message (206 for an open, the code's phrase for a write).
inline constexpr int PHRASE_FILE_NOT_CREATED = 210;      // (%s file, %s reason)
inline constexpr int PHRASE_FILE_NOT_OPENED = 211;       // (%s file, %s reason)
inline constexpr int PHRASE_NAMES_TAKEN = 212;           // (%s first name, %s last name)
inline constexpr int PHRASE_DEVICE_FROM_KGRS = 213;      // (%s DOS name, %s path, %s KGRS key, %s reason)
inline constexpr int PHRASE_DEVICE_DEFAULT = 214;        // (%s DOS name, %s path, %s reason)
inline constexpr int PHRASE_COMMAND_EMPTY = 215;         // (%s KGRS key)
inline constexpr int PHRASE_COMMAND_NOT_STARTED = 216;   // (%s command, %s KGRS key, %s reason)
inline constexpr int PHRASE_SERIAL_COMMAND = 217;        // (%s COM name, %s command, %s KGRS key)
inline constexpr int PHRASE_COMMAND_SLOW = 218;          // (%s command)
inline constexpr int PHRASE_COMMAND_STOPPED = 219;       // (%s command)
inline constexpr int PHRASE_COMMAND_STATUS = 220;        // (%s command, %d exit status)
inline constexpr int PHRASE_COMMAND_SIGNAL = 221;        // (%s command, %d signal, %s its name)
inline constexpr int PHRASE_FILE_REMOVED = 222;          // (%s file) an unfinished output file was removed
inline constexpr int PHRASE_FILE_WILL_GO = 223;          // (%s file) giving up removes it
inline constexpr int PHRASE_COMMAND_END_LOST = 224;      // (%s command) how it ended is unknown

// Section 4, KGRS entries named at start-up: a DOS channel's entry that
// cannot be used (refused), a code page the drivers lack (on standard error,
// before the screen opens; the run goes on).
inline constexpr int PHRASE_CHANNEL_NO_VALUE = 225;   // (%s DOS name, three times)
inline constexpr int PHRASE_CHANNEL_NOT_PATH = 226;   // (%s DOS name, %s value, %s DOS name)
inline constexpr int PHRASE_CODEPAGE_EMPTY = 227;     // (%d code page used)
inline constexpr int PHRASE_CODEPAGE_UNKNOWN = 228;   // (%s value, %s known code pages, %d used)

// Section 4, --help on standard output: the phrases in order (180: %s
// program, twice).
inline constexpr int PHRASE_HELP_FIRST = 180;
inline constexpr int PHRASE_HELP_LAST = 184;

// Section 4, a device definition the driver cannot use. Line numbers and
// section numbers are 32-bit (%ld).
inline constexpr int PHRASE_DEFINITION_UNREADABLE = 410;   // (%s file, %s reason)
inline constexpr int PHRASE_NO_PORT_SECTION = 411;         // (%s file)
inline constexpr int PHRASE_INDENTED_HEADER = 412;         // (%s file, %ld line, %ld section)
inline constexpr int PHRASE_SETTING_NOT_POSITIVE = 413;    // (%s file, %ld line, %s setting, %ld value)
inline constexpr int PHRASE_SETTING_MISSING = 414;   // (%s file, %ld header line, %ld section, %s setting)
inline constexpr int PHRASE_SECTION_MISSING = 415;   // (%s file, %ld section, %s setting)
inline constexpr int PHRASE_SETTING_OUT_OF_RANGE =
    416;   // (%s file, %ld line, %s setting, %ld value, %ld low, %ld high)
inline constexpr int PHRASE_SETTING_NOT_LISTED =
    417;                                              // (%s file, %ld line, %s setting, %ld value, %s values)
inline constexpr int PHRASE_PLOT_AREA_TURNED = 418;   // (%s file, %ld line, %ld x %ld y min, %ld x %ld y max)
inline constexpr int PHRASE_PLOT_AREA_OUTSIDE = 419;    // as 418, then (%ld width, %ld height) of the page
inline constexpr int PHRASE_FILE_NAME_NO_FILE = 404;    // (%s file, %ld line)
inline constexpr int PHRASE_FILE_NAME_TOO_LONG = 405;   // (%s file, %ld line, %ld characters, %ld that fit)
inline constexpr int PHRASE_SETTING_PAGE_WIDTH = 420;   // the settings those messages name
inline constexpr int PHRASE_SETTING_PAGE_HEIGHT = 421;
inline constexpr int PHRASE_SETTING_HANDSHAKE = 422;
inline constexpr int PHRASE_SETTING_PORT_KIND = 423;
inline constexpr int PHRASE_SETTING_PRINTER = 424;
inline constexpr int PHRASE_SETTING_SERIAL_PORT = 425;
inline constexpr int PHRASE_SETTING_BAUD_RATE = 426;
inline constexpr int PHRASE_SETTING_TIME_OUT = 427;
inline constexpr int PHRASE_SETTING_DOS_DEVICE = 428;
inline constexpr int PHRASE_SETTING_FILE_NAME = 429;
inline constexpr int PHRASE_SETTING_PLOT_AREA = 430;
// The device modules' settings those messages name.
inline constexpr int PHRASE_SETTING_CAROUSEL_OPTION = 470;
inline constexpr int PHRASE_SETTING_CAROUSEL_VALUE = 471;
inline constexpr int PHRASE_SETTING_FILL_SPACING = 472;
inline constexpr int PHRASE_SETTING_BASE_CHARACTER = 473;
inline constexpr int PHRASE_SETTING_RADIX = 474;
inline constexpr int PHRASE_SETTING_PAGE_FORMAT = 475;
inline constexpr int PHRASE_SETTING_LINE_WIDTH = 476;
inline constexpr int PHRASE_SETTING_HIGH_RESOLUTION = 477;
inline constexpr int PHRASE_SETTING_BLACK_AND_WHITE = 478;
inline constexpr int PHRASE_SETTING_RED = 479;
inline constexpr int PHRASE_SETTING_GREEN = 480;
inline constexpr int PHRASE_SETTING_BLUE = 481;
inline constexpr int PHRASE_SETTING_HPGL_DASHES = 482;
inline constexpr int PHRASE_SETTING_HPGL_AREAS = 483;
inline constexpr int PHRASE_SETTING_HPGL_TEXT = 484;
inline constexpr int PHRASE_SETTING_HPGL_POLYLINES = 485;
inline constexpr int PHRASE_SETTING_HPGL_PEN_WIDTH = 486;
// Section 4, what the device modules find in their own settings: (%s file,
// %ld line), then what each lists.
inline constexpr int PHRASE_SETTING_OUT_OF_RANGE_OR_ZERO =
    449;                                              // (%s setting, %ld value, %ld low, %ld high)
inline constexpr int PHRASE_PALETTE_COLOUR = 450;     // (%ld entry, %ld colour, %ld low, %ld high)
inline constexpr int PHRASE_PALETTE_VALUE = 451;      // (%s setting, %ld entry, %ld value, %ld low, %ld high)
inline constexpr int PHRASE_PLOT_AREA_DEVICE = 452;   // (the area as 418, %ld low, %ld high)
inline constexpr int PHRASE_PLOT_AREA_TOO_LARGE = 453;   // (the area as 418, %ld the longest side)
inline constexpr int PHRASE_PLOT_AREA_IN_UNITS = 454;    // as 419, then (%ld device units per inch)
inline constexpr int PHRASE_PAGE_TOO_WIDE = 455;         // (%ld page width, %ld dots per inch, %ld widest)

// Section 4, a line of a device definition that is not of the form, or
// whose values do not fit their key: (%s file, %ld line, %ld column), then
// what each lists.
inline constexpr int PHRASE_LINE_TOO_LONG = 431;
inline constexpr int PHRASE_LINE_BLANKS = 432;
inline constexpr int PHRASE_COMMENT_INDENTED = 433;
inline constexpr int PHRASE_VALUE_EXPECTED = 434;
inline constexpr int PHRASE_VALUE_NOT_CLOSED = 435;
inline constexpr int PHRASE_PARENTHESIS_IN_VALUE = 436;
inline constexpr int PHRASE_CLOSE_WITHOUT_OPEN = 437;
inline constexpr int PHRASE_HEADER_NUMBER = 438;
inline constexpr int PHRASE_SECTION_UNKNOWN = 439;
inline constexpr int PHRASE_HEADER_TRAILING = 440;
inline constexpr int PHRASE_KEY_EXPECTED = 444;          // (%ld section)
inline constexpr int PHRASE_NUMBER_EXPECTED = 445;       // (%ld key, %ld section)
inline constexpr int PHRASE_TEXT_EXPECTED = 446;         // (%ld key, %ld section)
inline constexpr int PHRASE_VALUE_MISSING = 447;         // (%ld key, %ld section)
inline constexpr int PHRASE_NUMBER_DOES_NOT_FIT = 448;   // (%ld low, %ld high)
// A data line where a section header belongs: (%s file, %ld line).
inline constexpr int PHRASE_DATA_BEFORE_HEADER = 441;
inline constexpr int PHRASE_SECTION_NO_DATA = 442;   // (%ld section)
inline constexpr int PHRASE_SECTION_FULL = 443;      // (%ld section, %ld its data lines)

// Section 4, labels of the progress window rows. 65535 is the vector
// drivers' fifth row (a label the phrases file may leave out).
inline constexpr int PHRASE_LABEL_STATUS = 110;
inline constexpr int PHRASE_LABEL_PAGE = 111;
inline constexpr int PHRASE_LABEL_BAND = 112;
inline constexpr int PHRASE_LABEL_COLOUR = 113;
inline constexpr int PHRASE_LABEL_OUTPUT = 114;
inline constexpr int PHRASE_LABEL_PROGRESS = 124;
inline constexpr int PHRASE_LABEL_NONE = -1;   // phrase 65535

// Section 1.
inline constexpr int PHRASE_CLOSING_TEXT = 6884;     // block plotter: text after the last frame
inline constexpr int PHRASE_NO_STROKE_FONT = 9100;   // SIMSTD.FNT could not be loaded (%s path, %s reason)
inline constexpr int PHRASE_COLOUR_NAMES = 25420;    // first of the "index,name," phrases
inline constexpr int COLOUR_NAME_PHRASES = 46;       // how many there are

// Numbers shown with PHRASE_INTERNAL_ERROR.
inline constexpr int INTERNAL_NO_RESOLUTION = 1024;   // the raster device gave no resolution
inline constexpr int INTERNAL_SOLID_DASH = 2048;      // a solid line reached the dash walker

// The fixed messages of fatal_message, written before the phrases file is usable.
inline constexpr int FATAL_NO_PHRASES = 0;        // the phrases file cannot be opened (%s path)
inline constexpr int FATAL_PHRASES_VERSION = 1;   // another version or a missing section
inline constexpr int FATAL_NO_PHRASE = 2;         // a phrase is missing (%d number)
inline constexpr int FATAL_NO_MEMORY = 3;         // no memory for the start-up
