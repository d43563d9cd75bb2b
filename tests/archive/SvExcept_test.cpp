// The engine's error family: codes, exact messages, the class tree, and ClassifyError's order.
#include "archive/SvExcept.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "archive/SvUtils.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

// Each expected error value is checked twice: directly through ErrorCode and what, then through
// ClassifyError, which sees it only as an exception reference and must report the archive error
// class with the same code. A long list of constructed errors feeds that double check. Separate
// tests then throw errors for real, to show which base classes catch them and how platform and
// standard exceptions are sorted into classes. The tests share no state, so they can run in any
// order.
template <class E>
void ExpectError(const E& e, int32_t code, const char* message) {
  EXPECT_EQ(e.ErrorCode(), code) << message;
  EXPECT_STREQ(e.what(), message);
  // Both outputs start at values no caller expects here, so a ClassifyError that left them
  // untouched would fail the checks below.
  TSvErrorClass cls = ecOther;
  int32_t classified = -1;
  ClassifyError(e, cls, classified);
  EXPECT_EQ(cls, ecArchiveError) << message;
  EXPECT_EQ(classified, code) << message;
}

TEST(SvExcept, FixedCodesAndMessages) {
  ExpectError(ESvUserAbort(), 9, "Process aborted by user");
  ExpectError(ESvArchiveBusy(), 10, "Archive is busy - cannot process new requests");
  ExpectError(ESvNoSuchDirectory(), 15, "Directory does not exist");
  ExpectError(ESvFileNotFound(), 21, "File not found");
  ExpectError(ESvNoArchive(), 23, "Archive does not exist - Filename is blank");
  ExpectError(ESvUnhandledType(), 28, "Unhandled Archive Type");
  ExpectError(ESvSpanningNotSupported(), 29, "Spanning not supported by this Archive type");
  ExpectError(ESvZipNoExtraction(), 3, "Cannot extract file - no extraction support provided");
  ExpectError(ESvZipNoInsertion(), 5, "Cannot insert file - no insertion support provided");
  ExpectError(ESvZipBadSpanStream(), 11, "Spanned archives must be opened as file streams");
  ExpectError(ESvZipSpanOverwrite(), 12, "Cannot update an existing spanned disk set");
  ExpectError(ESvZipInvalid(), 24, "Invalid file - not a PKZip file");
  // Constructor arguments end up in the text, so these rows pin the formatting too: 70000 appears
  // undecorated inside square brackets.
  ExpectError(ESvBBSReadTooManyBytes(70000), 40, "BBS: request to read too many bytes [70000]");
  ExpectError(ESvBBSSeekOutsideBuffer(), 41, "BBS: New position is outside the buffer");
  ExpectError(ESvBBSInvalidOrigin(), 42, "BBS: Invalid Origin value");
  ExpectError(ESvVMSInvalidOrigin(-3), 101, "VMS: invalid origin -3, should be 0, 1, 2");
  ExpectError(ESvVMSErrorOpenSwap(u"C:\\T\\VMS1.tmp"), 102,
              "VMS: Cannot open swap file C:\\T\\VMS1.tmp");
  ExpectError(ESvVMSSeekFail(u"C:\\T\\VMS1.tmp"), 103,
              "VMS: Failed to seek in swap file C:\\T\\VMS1.tmp");
  ExpectError(ESvVMSReadFail(4096, u"C:\\T\\VMS1.tmp"), 104,
              "VMS: Failed to read 4096 bytes from swap file C:\\T\\VMS1.tmp");
  // The path in host form: engine paths are host paths on Windows.
#if defined(_WIN32)
  ExpectError(ESvVMSWriteFail(512, u"\\tmp\\VMS\u65e5.tmp"), 105,
              "VMS: Failed to write 512 bytes to swap file \\tmp\\VMS\xe6\x97\xa5.tmp");
#else
  // Away from Windows a rooted engine path is shown with forward slashes, while the drive paths in
  // the rows above keep their backslashes. U+65E5 comes out as its three UTF-8 bytes, E6 97 A5.
  ExpectError(ESvVMSWriteFail(512, u"\\tmp\\VMS\u65e5.tmp"), 105,
              "VMS: Failed to write 512 bytes to swap file /tmp/VMS\xe6\x97\xa5.tmp");
#endif
  ExpectError(ESvNoCabinetDll(), 50, "Cannot load cabinet.dll");
  ExpectError(ESvGzipBadCRC(), 201, "Bad CRC");
  ExpectError(ESvGzipBadFileSize(), 202, "Bad File Size");
  ExpectError(ESvGzipInvalid(), 29, "Spanning not supported by this Archive type");
  ExpectError(ESvTarInvalid(), 220, "Invalid Tar");
  ExpectError(ESvTarBadFileName(), 221, "File name too long");
  ExpectError(ESvTarBadLinkName(), 222, "Symbolic link path too long");
  ExpectError(ESvTarBadOp(), 223, "Unsupported Operation");
  // The base class accepts free text and then carries code 0, so a zero code does not mean that
  // there was no error.
  ExpectError(ESvException("Path not found"), 0, "Path not found");
  ExpectError(ESvException("Error creating Log File"), 0, "Error creating Log File");
}

TEST(SvExcept, ClassTreeLetsCallersBranch) {
  // Same code and message, told apart by class only.
  EXPECT_THROW(throw ESvGzipInvalid(), ESvGzipException);
  // Handlers are tried in order, so the narrower GZip handler has to come first. Placed after
  // ESvException, it could never be reached and the test would prove nothing.
  try {
    throw ESvSpanningNotSupported();
  } catch (const ESvGzipException&) {
    FAIL() << "spanning error is no GZip error";
  } catch (const ESvException& e) {
    EXPECT_EQ(e.ErrorCode(), 29);
  }
  // EXPECT_THROW also accepts classes derived from the named one. The VMS and BBS errors therefore
  // count as ZIP errors, and a handler for ESvZipException receives them too.
  EXPECT_THROW(throw ESvVMSReadFail(1, u"x"), ESvZipException);
  EXPECT_THROW(throw ESvBBSInvalidOrigin(), ESvZipException);
  EXPECT_THROW(throw ESvNoCabinetDll(), ESvCabException);
  EXPECT_THROW(throw ESvTarBadOp(), ESvTarException);
  EXPECT_THROW(throw ESvFileNotFound(), Exception);  // one catch sees every failure
}

TEST(SvExcept, ClassifyPlatformAndOtherErrors) {
  // Each row throws from inside a callable, so the object keeps its full type while the loop
  // catches it as std::exception. ClassifyError has to recover the class from that base reference.
  struct Case {
    std::function<void()> raise;
    TSvErrorClass cls;
    int32_t code;
  };
  // Read, write and general filer errors share one class, while open and create errors have their
  // own. Of these rows only EInOutError carries a code through, here ENOSPC; the others yield 0.
  const Case cases[] = {
      {[] { throw EInOutError(ENOSPC, "write"); }, ecInOutError, ENOSPC},
      {[] { throw EReadError(); }, ecFilerError, 0},
      {[] { throw EWriteError(); }, ecFilerError, 0},
      {[] { throw EFilerError("x"); }, ecFilerError, 0},
      {[] { throw EFOpenError("x"); }, ecFileOpenError, 0},
      {[] { throw EFCreateError("x"); }, ecFileCreateError, 0},
      {[] { throw EStreamError("x"); }, ecOther, 0},
      {[] { throw EListError("x"); }, ecOther, 0},
      {[] { throw EAssertionFailed("x"); }, ecOther, 0},
      {[] { throw Exception("x"); }, ecOther, 0},
      {[] { throw std::bad_alloc(); }, ecOther, 0},
      {[] { throw std::runtime_error("x"); }, ecOther, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (const std::exception& e) {
      // No row expects ecCabError or -1, so these starting values expose an output that was never
      // written, even in the ecOther rows.
      TSvErrorClass cls = ecCabError;
      int32_t code = -1;
      ClassifyError(e, cls, code);
      EXPECT_EQ(cls, c.cls) << "case " << i;
      EXPECT_EQ(code, c.code) << "case " << i;
    }
    // Counted outside the try block, so the number in a failure message stays equal to the row's
    // position, from 0.
    ++i;
  }
}

}  // namespace
