// The serial link to the SP8836 bench frequency counter: SCPI text over an RS232
// port, with the reads and writes traced in the information log and the RS232
// errors written to the error log.
//
// Each function runs on the caller's thread and blocks it for its waits; none
// guards a port against use from two threads at once.
#pragma once

// The counter's COM port number, read by MeasureFrequency. Nothing assigns it:
// it stays 0 until whoever uses the counter sets it.
extern int SP3386_port;

// Opens port "COM<port>" at the baud rate, no parity, 8 data bits, 1 stop bit.
// 0 success, 1 failure (logged).
int OpenPort(int port, int baudRate);
// 0 success, 1 failure (logged).
int ClosePort(int port);
// Empties the port's input queue, then its output queue.
void FlushComd(int port);
// Empties both queues and writes the command as given (no line end added); the
// trace line goes to the information log when `trace` is 1, failed write or not.
// 0 success, 1 failure (logged).
int PortTraceWrite(int port, const char* command, int trace);
// Reads up to 127 bytes (0.5 s time-out) into `reply`, which holds at least 128
// bytes and always receives the text read, then waits 0.5 s. The trace line goes
// to the information log when `trace` is 1. 0 success, 1 failure (logged).
int PortTraceRead(int port, char* reply, int trace);
// Writes the text of a negative RS232 code to the error log; others write nothing.
void DisplayRS232Error(int code);
// Asks the counter on SP3386_port for a frequency, up to five times. 1 with the
// reading in `frequency`; 0 with 0.0 there when no reply was accepted, or with it
// untouched when a write or read failed.
int MeasureFrequency(double* frequency);
