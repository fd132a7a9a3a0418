// The host file system behind the DOS file services: DOS paths are mapped
// with HostPath; handles are host file descriptors. Every transfer, open
// and create first serves pending breaks and shows pending console text.
//
// "PRN" (or "PRN:", any case) given to Create is the printer: the file or
// device named by QKYT_PRINTER, opened for appending (each printed subfile
// opens the printer anew); without it the print spooler (lpr, else lp,
// found on PATH), fed through a pipe and waited for at Close; with
// neither the create fails. A write to a pipe whose reader has gone fails
// (EPIPE) rather than ending the program. A host call that a break
// interrupts (a blocking open of a FIFO, a read, a write) is made again.
// Below the host-names mark (files.h) every element is reached without
// following a symbolic link: a link there makes the service fail (ELOOP or
// ENOTDIR).
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/files.h"

namespace qkyt::platform {

class PosixFileSystem : public FileSystem {
 public:
  Handle OpenRead(const std::string& dosPath) override;
  Handle Create(const std::string& dosPath) override;
  long Read(Handle h, std::uint8_t* buf, std::size_t n) override;
  long Write(Handle h, const std::uint8_t* buf, std::size_t n) override;
  std::int64_t Seek(Handle h, std::int64_t pos) override;
  std::int64_t Tell(Handle h) override;
  std::int64_t Length(Handle h) override;
  bool Close(Handle h) override;
  FileKind Probe(const std::string& dosPath) override;
  bool MakeDirectory(const std::string& dosPath) override;
  bool Remove(const std::string& dosPath) override;
  bool SetTime(const std::string& dosPath, std::uint32_t seconds) override;
  bool SetPermissions(const std::string& dosPath, std::uint16_t bits) override;
  int LastError() override { return lastError_; }

 private:
  Handle OpenPrinter();
  bool Fail();  // records errno, returns false

  int lastError_ = 0;
  std::map<Handle, int> spoolers_;  // printer pipe handle -> spooler process id
  std::set<Handle> pipes_;          // write handles that are pipes (the spooler's, a FIFO)
};

// True when the DOS path names the printer device.
bool IsPrinterName(const std::string& dosPath);

}  // namespace qkyt::platform
