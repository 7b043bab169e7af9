// XMS driver access and the HMA, UMB and EMB reports of the memory checker:
// detection through the multiplex interrupt, far calls to the driver, the
// tests of every block obtained and the driver's error messages.
#include "memprobe/probe.h"

// One driver error: its message (one or two lines) and whether it means the
// driver itself is in trouble.
struct XmsErrorText {
    // Error code as the driver leaves it in BL; xms_error compares it with each row in turn, so
    // the rows need no order.
    uint8_t code;
    const char *line1;
    const char *line2;   // null for a one-line message
    // When true, printing the message also sets xms_trouble in the probe.
    bool serious;
};

// Codes without a row are printed by xms_error as an unusual error and count as serious. B0h and
// B1h have none because the UMB code deals with them itself.
static constexpr XmsErrorText XMS_ERRORS[] = {
    {0x80, "    Function not available from this XMS driver.",
     "    Your XMS driver does not work very well. Try a better (or newer) one. FNI.", true},
    {0x81, "    A VDISK (RAM DISK) driver has been detected.", nullptr, true},
    {0x82, "    There is no HMA on this computer.  Either the XMS driver does not support",
     "    it, or this is an 8086/8088 computer (an XT or PS2/20) (A20 error).", true},
    {0x8E, "    Your XMS driver does not work very well. Try a better (or newer) one. GDE.", nullptr, true},
    {0x8F, "    Your XMS driver does not work very well. Try a better (or newer) one. UDE.", nullptr, true},
    {0x90, "    There is no HMA on this computer.  Either the XMS driver does not support",
     "    it, or this is an 8086/8088 computer (an XT or PS2/20) (no HMA).", false},
    {0x91, "    HMA memory is already in use by another program.", nullptr, false},
    {0x92, "    Remove the /HMAMIN= parameter from your XMS driver.", nullptr, false},
    {0xA0, "    Some other programs have used up all the Extended memory.", nullptr, false},
    {0xA1, "    Some other programs have used all Extended memory \"handles\".  Try",
     "    specifying or increasing the /NUMHANDLES= parameter on the XMS driver.", false},
    {0xA9, "    There was an Extended Memory PARITY ERROR.", nullptr, true},
};

// Ends the loop in umb_report without a message: running out of blocks is how a normal run
// finishes.
static constexpr uint8_t XMS_NO_MORE_UMB = 0xB1;
static constexpr uint8_t XMS_SMALLER_UMB = 0xB0;
static constexpr uint8_t XMS_NO_FREE_HANDLES = 0xA1;
// The normal end of the allocation loop in emb_report, once the tested blocks have used up the
// extended memory.
static constexpr uint8_t XMS_ALL_ALLOCATED = 0xA0;

// Calls XMS function fn; 0 on success (AX = 1), else the error code in BL.
static uint8_t xms_function(Probe *p, uint8_t fn, XmsRegs *r)
{
    // The function number goes in AH, so 10h becomes 1000h. AX is overwritten here, and callers
    // fill in only the other registers.
    r->ax = static_cast<uint16_t>(fn << 8);
    p->m->xms_call(p->m->ctx, p->xms_entry, r);
    return r->ax == 1 ? 0 : static_cast<uint8_t>(r->bx & 0xFF);
}

// Starts on a new line, so callers can print their own heading first. The trouble flag is only
// ever raised here, so one serious error outlasts later mild ones.
void xms_error(Probe *p, uint8_t code)
{
    probe_newline(p);
    for (const XmsErrorText &e : XMS_ERRORS) {
        if (e.code != code)
            continue;
        probe_write(p, e.line1);
        if (e.line2 != nullptr) {
            probe_newline(p);
            probe_write(p, e.line2);
        }
        if (e.serious)
            p->xms_trouble = true;
        return;
    }
    // A code missing from the table, such as B2h, ends up here and is treated as driver trouble.
    probe_write(p, "    Unusual error:");
    write_hex(p, code, 4);
    probe_write(p, "H.");
    p->xms_trouble = true;
}

// Requests a UMB of *size paragraphs; after B0h (a smaller block is
// available) asks once more for the size the driver reported.
uint8_t umb_request(Probe *p, uint16_t *segment, uint16_t *size)
{
    XmsRegs r{};
    r.dx = *size;
    uint8_t code = xms_function(p, 0x10, &r);
    if (code == XMS_SMALLER_UMB) {
        *size = r.dx;
        // The first call has overwritten the registers, so the second starts from cleared ones
        // with the reported size in DX. There is no third try: another B0h goes back to the caller
        // as an error, with *size already reduced.
        r = XmsRegs{};
        r.dx = *size;
        code = xms_function(p, 0x10, &r);
    }
    if (code != 0) {
        *segment = 0;
        return code;
    }
    *segment = r.bx;
    *size = r.dx;
    return 0;
}

uint8_t umb_release(Probe *p, uint16_t segment)
{
    XmsRegs r{};
    r.dx = segment;
    return xms_function(p, 0x11, &r);
}

// Function 08h answers with the largest block in AX, not with AX = 1. Drivers
// of revision 2.04 or older count the 64 KB of the HMA in both figures.
uint8_t xms_query_free(Probe *p, uint16_t *largest, uint16_t *total)
{
    // Called directly and not through xms_function, which would take any size other than 1 in AX
    // for an error.
    XmsRegs r{};
    r.ax = 0x0800;
    p->m->xms_call(p->m->ctx, p->xms_entry, &r);
    *largest = r.ax;
    *total = r.dx;
    // Needs xms_revision, so xms_detect must have read the version first. With revision 0200h, a
    // reported 1088 KB becomes 1024 KB; figures of 64 or less are left alone, so that a small one
    // such as 30 cannot wrap around.
    if (p->xms_revision <= 0x0204) {
        if (*largest > 64)
            *largest = static_cast<uint16_t>(*largest - 64);
        if (*total > 64)
            *total = static_cast<uint16_t>(*total - 64);
    }
    // Success is judged by the largest block after the deduction; BL holds an error code only when
    // the driver reported nothing free.
    return *largest != 0 ? 0 : static_cast<uint8_t>(r.bx & 0xFF);
}

// Takes kb kilobytes and leaves the handle at 0 on failure. The caller owns the block and must
// return it with emb_free.
uint8_t emb_allocate(Probe *p, uint16_t kb, uint16_t *handle)
{
    XmsRegs r{};
    r.dx = kb;
    uint8_t code = xms_function(p, 0x09, &r);
    *handle = code == 0 ? r.dx : 0;
    return code;
}

uint8_t emb_free(Probe *p, uint16_t handle)
{
    XmsRegs r{};
    r.dx = handle;
    return xms_function(p, 0x0A, &r);
}

// Segment in the high word and offset in the low one, the form the move structure expects for real
// memory: 1234h:0010h gives 12340010h, not a linear address.
static uint32_t far_address(MemBlock b) { return (static_cast<uint32_t>(b.segment) << 16) | b.offset; }

// Moves length bytes with function 0Bh through the program's move structure.
static uint8_t emb_move(Probe *p)
{
    // The driver reads p->move, which both copy functions overwrite, so it must be filled
    // immediately before this call.
    XmsRegs r{};
    r.move = &p->move;
    return xms_function(p, 0x0B, &r);
}

uint8_t emb_copy_in(Probe *p, uint32_t length, uint16_t handle, uint32_t offset, MemBlock source)
{
    // Handle 0 on the source side tells the driver that the offset beside it is a segment:offset
    // address in real memory. emb_copy_out has the same arrangement on the destination side.
    p->move = XmsMove{length, 0, far_address(source), handle, offset};
    return emb_move(p);
}

uint8_t emb_copy_out(Probe *p, uint32_t length, uint16_t handle, uint32_t offset, MemBlock dest)
{
    p->move = XmsMove{length, handle, offset, 0, far_address(dest)};
    return emb_move(p);
}

// Runs once: finds the driver, probes UMB, reads the version, takes the HMA
// and asks for the free extended memory.
bool xms_detect(Probe *p)
{
    // A second pass would ask for an HMA the program already holds, and the refusal would
    // overwrite hma_usable, so later calls get the stored result.
    if (p->xms_initialised)
        return p->xms_result;
    p->xms_initialised = true;
    uint32_t entry = 0;
    // AL = 80h is the multiplex answer of an installed XMS driver. Only then is 4310h asked for
    // the entry point that every later driver call uses.
    if ((p->m->multiplex(p->m->ctx, 0x4300, &entry) & 0xFF) != 0x80)
        return p->xms_result = false;
    p->xms_present = true;
    p->m->multiplex(p->m->ctx, 0x4310, &entry);
    p->xms_entry = entry;

    // One paragraph is enough to learn whether the driver hands out UMBs at all; it is returned at
    // once so that umb_report finds everything free.
    uint16_t segment = 0;
    uint16_t size = 1;
    if (umb_request(p, &segment, &size) == 0) {
        p->umb_usable = true;
        umb_release(p, segment);
    }

    XmsRegs r{};
    r.ax = 0x0000;
    p->m->xms_call(p->m->ctx, p->xms_entry, &r);
    p->xms_version = r.ax;
    p->xms_revision = r.bx;
    // DX = 1 means that an HMA exists. A20 is enabled before the request because the HMA cannot be
    // addressed without it, and a failure there skips the request.
    if (r.dx == 1) {
        XmsRegs a20{};
        p->a20_error = xms_function(p, 0x05, &a20);
        if (p->a20_error == 0) {
            XmsRegs hma{};
            // FFFFh is the size an application passes to ask for the whole HMA.
            hma.dx = 0xFFFF;
            p->hma_error = xms_function(p, 0x01, &hma);
            p->hma_usable = p->hma_error == 0;
        }
    }

    uint16_t largest = 0;
    uint16_t total = 0;
    // Comes after the version call, since the query corrects its figures by xms_revision. The
    // figures are dropped here; emb_report asks again.
    p->emb_usable = xms_query_free(p, &largest, &total) == 0;
    p->xms_result = p->umb_usable || p->hma_usable || p->emb_usable;
    return p->xms_result;
}

// Gives back the HMA and disables A20 again, when the HMA was obtained.
void xms_release(Probe *p)
{
    // hma_usable is set only when both the A20 enable and the HMA request succeeded, so both have
    // to be undone. Clearing it below makes a second call harmless.
    if (!p->hma_usable)
        return;
    XmsRegs r{};
    xms_function(p, 0x02, &r);
    r = XmsRegs{};
    xms_function(p, 0x06, &r);
    p->hma_usable = false;
}

// Returns the usable bytes, 0 when the HMA is missing or faulty. It must run between xms_detect
// and xms_release, because the test writes to the HMA while the program holds it.
uint32_t hma_report(Probe *p)
{
    probe_newline(p);
    probe_write(p, "HMA (dependancies, outlines): ");
    if (p->hma_usable) {
        write_card(p, HMA_BYTES, 5);
        probe_write(p, " bytes.");
        if (!probe_test_patterns(p, MemBlock{HMA_SEGMENT, HMA_OFFSET}, HMA_BYTES, PROBE_ALL_PATTERNS)) {
            probe_newline(p);
            probe_write(p, "    DANGER!!  HMA contains FAULTY MEMORY!!");
            return 0;
        }
        return HMA_BYTES;
    }
    probe_write(p, "unavailable.  Could be in use by a program.");
    if (p->hma_error != 0) {
        probe_newline(p);
        probe_write(p, "    HMA Allocation failed:");
        xms_error(p, p->hma_error);
    }
    if (p->a20_error != 0) {
        probe_newline(p);
        probe_write(p, "    A20 line enable failed:");
        xms_error(p, p->a20_error);
    }
    return 0;
}

// Writes the count of chunks tested: "chunk." for one, two columns above 9.
static void umb_write_chunks(Probe *p, int n)
{
    // A count of 0 takes the last branch and reads "0 chunks."
    if (n > 9) {
        write_card(p, static_cast<uint32_t>(n), 2);
        probe_write(p, " chunks.");
    } else if (n == 1) {
        write_card(p, 1, 1);
        probe_write(p, " chunk.");
    } else {
        write_card(p, static_cast<uint32_t>(n), 1);
        probe_write(p, " chunks.");
    }
}

// Takes UMBs until the driver refuses or the limit is reached, testing as it goes, and returns the
// bytes that passed. Blocks stay held until the end, since one released early could be handed out
// again and counted twice.
uint32_t umb_report(Probe *p)
{
    probe_newline(p);
    probe_write(p, "UMB (program code and data) : ");
    if (!p->umb_usable) {
        probe_write(p, "not available.  It may not be supported by your XMS driver.");
        probe_newline(p);
        probe_write(p, "    Most versions of HIMEM.SYS don't support UMB.");
        return 0;
    }
    // One slot more than the chunks tested: a 99th chunk is held untested.
    uint16_t chunks[UMB_MAX_CHUNKS + 1] = {};
    int held = 0;
    int tested = 0;
    uint16_t size = UMB_CHUNK_PARAGRAPHS;
    uint32_t good_paragraphs = 0;
    uint8_t code = 0;
    for (;;) {
        // size carries over between rounds: if the driver grants only 0200h paragraphs, the next
        // request starts from 0200h.
        code = umb_request(p, &chunks[held], &size);
        if (code != 0)
            break;
        held++;
        if (tested >= UMB_MAX_CHUNKS)
            break;
        tested++;
        // The length is 32 bits wide because 1000h paragraphs are already 65536 bytes. A faulty
        // chunk still counts as tested but adds nothing to the good paragraphs.
        if (probe_test_patterns(p, MemBlock{chunks[held - 1], 0}, static_cast<uint32_t>(size) * 16,
                                PROBE_ALL_PATTERNS)) {
            good_paragraphs += size;
        } else {
            probe_newline(p);
            probe_write(p, "    DANGER!!  UMB contains FAULTY MEMORY!!");
        }
    }
    if (code != 0 && code != XMS_NO_MORE_UMB) {
        probe_newline(p);
        probe_write(p, "    Trouble getting the UMB memory:");
        xms_error(p, code);
    }
    uint32_t bytes = good_paragraphs * 16;
    write_kb(p, kb_text(bytes / 1024.0));
    probe_write(p, " KB free in ");
    umb_write_chunks(p, tested);
    // Runs over held, not tested, so faulty chunks and the untested extra one are returned too.
    for (int i = 0; i < held; i++) {
        uint8_t r = umb_release(p, chunks[i]);
        if (r != 0) {
            probe_newline(p);
            probe_write(p, "    DANGER!!  Trouble freeing up UMB memory:");
            xms_error(p, r);
        }
    }
    return bytes;
}

// Writes every KB of the block with each pattern through the transfer buffer
// and reads it back; one dot per pattern, also after a failure.
static bool emb_block_test(Probe *p, uint16_t handle, uint16_t kb)
{
    // emb_get_dos_block must have succeeded first, as dos_segment is taken as it stands.
    const MemBlock buffer{p->dos_segment, 0};
    bool good = true;
    for (int i = 1; i <= 8; i++) {
        probe_write(p, ".");
        if (!good)
            continue;
        uint16_t pattern = PROBE_PATTERNS[i];
        // Filled once per pattern: a good read-back leaves the same pattern in the buffer, and a
        // bad one stops the copying.
        probe_fill(p, buffer, EMB_UNIT_BYTES, pattern);
        for (uint32_t j = 0; j < kb && good; j++) {
            uint8_t code = emb_copy_in(p, EMB_UNIT_BYTES, handle, j * EMB_UNIT_BYTES, buffer);
            if (code != 0) {
                probe_newline(p);
                probe_write(p, "    Cannot COPY to Extended from DOS:");
                xms_error(p, code);
                good = false;
            }
        }
        // Reading starts only after the whole block is written, so a cell overwritten through
        // another address can show up as well.
        for (uint32_t j = 0; j < kb && good; j++) {
            uint8_t code = emb_copy_out(p, EMB_UNIT_BYTES, handle, j * EMB_UNIT_BYTES, buffer);
            if (code != 0) {
                probe_newline(p);
                probe_write(p, "    Cannot COPY from Extended to DOS:");
                xms_error(p, code);
                good = false;
            } else {
                good = probe_check(p, buffer, EMB_UNIT_BYTES, pattern);
            }
        }
    }
    return good;
}

// The transfer block stays with the program until it ends.
static bool emb_get_dos_block(Probe *p)
{
    if (!p->dos_block) {
        uint16_t segment = 0;
        if (!p->m->dos_allocate(p->m->ctx, DOS_BLOCK_PARAGRAPHS, &segment))
            return false;
        p->dos_block = true;
        p->dos_segment = segment;
    }
    return true;
}

void emb_report(Probe *p)
{
    probe_newline(p);
    probe_write(p, "EMB (could be used like EMS): ");
    uint16_t largest = 0;
    uint16_t total = 0;
    // last also steers the loop below: it holds the newest driver answer, and any code other than
    // 0 ends the testing.
    uint8_t last = xms_query_free(p, &largest, &total);
    if (last != 0) {
        probe_write(p, "Trouble getting at Extended Memory:");
        xms_error(p, last);
        return;
    }
    if (total == 0) {
        probe_write(p, "none available.");
    } else {
        write_card(p, total, 5);
        probe_write(p, " KB.");
    }
    if (!emb_get_dos_block(p)) {
        probe_newline(p);
        probe_write(p, "    NOT ENOUGH DOS MEMORY TO CONTINUE.");
        return;
    }
    if (largest > 30)
        probe_write(p, "  One moment, testing");

    // Slot 0 stays unused, so that k is both the index and the number of the block being tried.
    uint16_t handles[EMB_MAX_BLOCKS + 1] = {};
    int allocated = 0;
    uint32_t tested = 0;
    bool good = true;
    int k = 1;
    while (last == 0 && k <= EMB_MAX_BLOCKS && good && largest > 0) {
        last = emb_allocate(p, largest, &handles[k]);
        if (last != 0)
            break;
        // Set before the test, so a block that fails is still freed at the end although k does not
        // advance.
        allocated = k;
        good = emb_block_test(p, handles[k], largest);
        if (good) {
            tested += largest;
            k++;
            // Asks for the next largest free block, as extended memory may be split into several
            // pieces.
            last = xms_query_free(p, &largest, &total);
        }
    }

    if (!good) {
        probe_newline(p);
        probe_write(p, "    DANGER!!  Extended Memory has BAD MEMORY CHIPS!!");
    } else if (last == XMS_NO_FREE_HANDLES) {
        probe_newline(p);
        probe_write(p, "    Note that there are only ");
        // k is one past the last good block: if the third allocation finds no handle, k is 3 and 2
        // is printed.
        write_card(p, static_cast<uint32_t>(k - 1), 2);
        probe_write(p, " Extended Memory Handles available,");
        probe_newline(p);
        probe_write(p, "    so Kestrane can only access ");
        write_card(p, tested, 5);
        probe_write(p, "KB.");
        probe_newline(p);
        probe_write(p, "    Increase the /NUMHANDLES= parameter on your XMS driver.");
    } else if (last != 0 && last != XMS_ALL_ALLOCATED) {
        probe_newline(p);
        probe_write(p, "    Trouble allocating Extended Memory:");
        xms_error(p, last);
    }

    for (int i = 1; i <= allocated; i++) {
        uint8_t code = emb_free(p, handles[i]);
        if (code != 0) {
            probe_newline(p);
            probe_write(p, "    Trouble freeing up Extended Memory:");
            xms_error(p, code);
        }
    }
}
