// The simulated printer and UART of the tests: put in place of a printer or a
// serial port, they answer the status the test scripts and keep what the
// port sent, so that the port's handshakes and error paths run without a
// device.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/channel.h"

// A printer of the tests: each print answers the next status of the script
// (the last one repeats; an empty script answers ready). A byte is taken
// (appended to printed) only when its answer is selected, with paper and no
// time-out or error bit: the condition under which a real printer has it.
struct SimPrinter {
    std::deque<uint8_t> script;                                  // statuses answered by successive prints
    uint8_t idle_status = PRINTER_NOT_BUSY | PRINTER_SELECTED;   // answer to a status query
    std::string printed;                                         // bytes the printer took
    uint32_t prints = 0;                                         // print calls, taken or not
};

// Puts a simulated printer in place of printer n (null restores the device).
void printer_attach_sim(int printer, SimPrinter *sim);

// A UART of the tests. Status reads (LSR, MSR) first call on_poll, so that a
// test can move the clock, change the lines or raise a break while the port
// waits; the registers the port wrote are kept for inspection.
struct SimUart {
    bool cts = true;   // modem status lines
    bool dsr = true;
    uint8_t line_mask = 0xFF;                 // ANDed into every line status (0xDF: never empty)
    uint32_t busy_polls = 0;                  // after each THR write, LSR reads that answer not empty
    std::deque<uint8_t> incoming;             // bytes the device sends, read one at a time via RBR
    std::string sent;                         // bytes written to THR
    std::function<void(SimUart &)> on_poll;   // called before every status read
    uint8_t ier = 0xFF;                       // registers as last written
    uint8_t lcr = 0;
    uint8_t mcr = 0;
    uint16_t divisor = 0;
    uint32_t line_writes = 0;   // LCR writes without DLAB (line settings applied)
    uint32_t status_reads = 0;
    uint32_t busy_left = 0;   // internal: LSR reads still answering not empty
};

// Puts a simulated UART in place of serial port n (null restores the device).
void uart_attach_sim(int port, SimUart *sim);
