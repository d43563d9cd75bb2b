// The dynamic-only setting (dfoDynamicOnly): every block that carries input is a dynamic-code
// block with complete codes, for files whose first bytes are guessable (PDF, Office, JPEG, small
// text), for the inputs that strain the code builder, under every preset, in one call and in
// pieces; it costs at most 0.5 % against storing on incompressible data; it survives presets and
// Assign, and changes nothing but the block types.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <numeric>
#include <string>

#include "DeflateTestUtil.h"
#include "FileLikeInputs.h"
#include "deflate/SvDfCtx.h"
#include "deflate/SvDfPar.h"
#include "platform/ThreadPool.h"

using namespace deflate_test;
using deflate_check::BlockType;

namespace {

TSvDeflateHelper DynamicOnlyHelper(char aPreset) {
  TSvDeflateHelper h = PresetHelper(aPreset);
  h.SetDynamicOnly(true);
  return h;
}

uint32_t ZlibCrc(const Bytes& aData) {
  return static_cast<uint32_t>(crc32(0, aData.data(), static_cast<uInt>(aData.size())));
}

struct Input {
  std::string name;
  Bytes bytes;
  // Whether the default choice starts this input with a stored or fixed-code block. (The
  // PDF-like file's text header just pays for a dynamic first block; real PDFs' often do not.)
  bool exposedByDefault = false;
};

// The inputs that give their first bytes away when stored or fixed-coded, and the ones that
// strain the completeness of the codes (one symbol, no matches, every byte value).
std::vector<Input> Inputs() {
  std::vector<Input> in;
  in.push_back({"random 200 KB", RandomBytes(200000, 1), true});
  in.push_back({"PDF-like", PdfLike(150000, 2), false});
  in.push_back({"JPEG-like", JpegLike(120000, 3), true});
  if (std::optional<Bytes> office = OfficeLike(400000, 4))
    in.push_back({"Office-like", *office, true});
  else
    std::printf("python3 is missing: no Office-like input\n");
  in.push_back({"CSV line of 43 bytes", CsvLine43(), true});
  in.push_back({"XML file of 77 bytes", XmlFile77(), true});
  in.push_back({"one byte", Bytes{'%'}, true});
  in.push_back({"two bytes", Bytes{'P', 'K'}, true});
  in.push_back({"one byte repeated", Bytes(100000, 'a')});
  in.push_back({"no three bytes alike", UniqueTrigrams(30000, 5)});
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  in.push_back({"all 256 byte values", all, true});
  in.push_back({"text", TextLike(150000, 6)});
  return in;
}

}  // namespace

TEST(DynamicOnlySetting, SurvivesPresetsAndAssignAndKeepsThePresetLetter) {
  EXPECT_FALSE(TSvDeflateHelper().DynamicOnly());
  for (char letter : {'0', '2', 'f', 'n', 's', 'x'}) {
    SCOPED_TRACE(std::string("preset ") + letter);
    TSvDeflateHelper before;  // set first, then the preset
    before.SetDynamicOnly(true);
    before.ApplyPreset(letter);
    EXPECT_TRUE(before.DynamicOnly());
    EXPECT_EQ(before.PKZipOption(), letter);
    EXPECT_EQ(before.Options() & ~dfoDynamicOnly, PresetHelper(letter).Options());

    TSvDeflateHelper after = PresetHelper(letter);  // the preset first: its letter stays
    after.SetDynamicOnly(true);
    EXPECT_TRUE(after.DynamicOnly());
    EXPECT_EQ(after.PKZipOption(), letter);

    TSvDeflateHelper copy;
    copy.Assign(after);
    EXPECT_TRUE(copy.DynamicOnly());
    after.SetDynamicOnly(false);
    EXPECT_EQ(after.Options(), PresetHelper(letter).Options());
  }
}

// Every input under every preset, "stored only" included (the setting wins over it).
TEST(DynamicOnly, EveryBlockWithInputIsDynamicUnderEveryPreset) {
  for (const Input& input : Inputs()) {
    for (char preset : {'n', 'x', 'f', 's', '2', '0'}) {
      const std::string what = input.name + ", preset " + preset;
      const DeflateRun run = RunDeflate(input.bytes, DynamicOnlyHelper(preset));
      const deflate_check::ZlibBlockWalk walk =
          ExpectDynamicBlocksOnly(input.bytes, run.output, what);
      ASSERT_FALSE(walk.blocks.empty()) << what;
      EXPECT_EQ(walk.blocks[0].type, BlockType::Dynamic) << what;
      EXPECT_EQ(run.normalSize, static_cast<int64_t>(input.bytes.size())) << what;
      EXPECT_EQ(run.compressedSize, static_cast<int64_t>(run.output.size())) << what;
      EXPECT_EQ(run.checksum, ZlibCrc(input.bytes)) << what;
    }
  }
}

// What the setting is for: without it these files start with a stored or a fixed-code block,
// whose bytes are the file's own header or follow from it.
TEST(DynamicOnly, WithoutItGuessableFilesStartWithAStoredOrFixedBlock) {
  for (const Input& input : Inputs()) {
    if (!input.exposedByDefault) continue;
    const deflate_check::ZlibBlockWalk walk =
        deflate_check::ZlibBlocks(DeflateWith(input.bytes, 'n'));
    ASSERT_TRUE(walk.ok) << input.name << ": " << walk.error;
    EXPECT_NE(walk.blocks[0].type, BlockType::Dynamic) << input.name;
  }
}

// The setting decides block types only: where the default writes every block dynamic anyway
// (text), the bytes are the same, the "n" preset's doubling of the search limits included.
TEST(DynamicOnly, ChangesNothingButTheBlockTypes) {
  const Bytes text = TextLike(300000, 7);
  for (char preset : {'n', 'x', 'f'}) {
    const Bytes plain = DeflateWith(text, preset);
    const deflate_check::ZlibBlockWalk walk = deflate_check::ZlibBlocks(plain);
    ASSERT_TRUE(walk.ok);
    for (const deflate_check::ZlibBlock& b : walk.blocks)
      ASSERT_EQ(b.type, BlockType::Dynamic) << "the fixture needs a text every block of which "
                                               "the default writes dynamic";
    EXPECT_TRUE(RunDeflate(text, DynamicOnlyHelper(preset)).output == plain) << preset;
  }
}

// An empty input stays the one empty fixed-code block the encoder always wrote: no block
// carries input, and an empty stored block would be the first.
TEST(DynamicOnly, EmptyInputIsOneEmptyFixedBlock) {
  for (char preset : {'n', '0'}) {
    const DeflateRun run = RunDeflate({}, DynamicOnlyHelper(preset));
    EXPECT_EQ(run.output, (Bytes{0x03, 0x00})) << preset;
    EXPECT_EQ(run.checksum, 0u);
  }
}

// Against storing (the form the best method would pick): at most +0.5 % on data Deflate cannot
// shrink. Sizes, not time: the same on every machine.
TEST(DynamicOnly, CostsAtMostHalfAPercentAgainstStoringIncompressibleData) {
  std::vector<Input> inputs;
  inputs.push_back({"random 1 MiB", RandomBytes(1 << 20, 11)});
  inputs.push_back({"random 40 KB", RandomBytes(40000, 12)});
  inputs.push_back({"JPEG-like 1 MiB", JpegLike(1 << 20, 13)});
  inputs.push_back({"PDF-like 1 MiB", PdfLike(1 << 20, 14)});
  // A ZIP container of deflated members (an Office file, or any attached archive).
  if (std::optional<Bytes> office = OfficeLike(3000000, 15))
    inputs.push_back({"Office-like (ZIP)", *office});
  for (const Input& input : inputs) {
    const size_t stored = DeflateWith(input.bytes, '0').size();
    const size_t plain = DeflateWith(input.bytes, 'n').size();
    const Bytes dynamic = RunDeflate(input.bytes, DynamicOnlyHelper('n')).output;
    ExpectDynamicBlocksOnly(input.bytes, dynamic, input.name);
    const double cost = 100.0 * (double(dynamic.size()) - double(stored)) / double(stored);
    std::printf("%-22s input %8zu  stored %8zu  default %8zu  dynamic-only %8zu  %+.3f %%\n",
                input.name.c_str(), input.bytes.size(), stored, plain, dynamic.size(), cost);
    EXPECT_LE(dynamic.size() * 1000, stored * 1005) << input.name << ": " << cost << " %";
  }
  // A small file grows by about the header of its one dynamic block; shown, not bounded.
  for (const auto& [name, bytes] :
       {std::pair{"CSV line of 43 bytes", CsvLine43()},
        std::pair{"XML file of 77 bytes", XmlFile77()}, std::pair{"one byte", Bytes{'%'}}}) {
    const Bytes dynamic = RunDeflate(bytes, DynamicOnlyHelper('n')).output;
    ExpectDynamicBlocksOnly(bytes, dynamic, name);
    std::printf("%-22s input %8zu  stored %8zu  default %8zu  dynamic-only %8zu\n", name,
                bytes.size(), DeflateWith(bytes, '0').size(), DeflateWith(bytes, 'n').size(),
                dynamic.size());
  }
}

// Pieces of one stream, each with the window before it as its dictionary: every block with
// input is dynamic; a piece that does not end the stream may end with an empty stored block,
// never one that starts the stream.
TEST(DynamicOnly, PiecesJoinIntoAStreamWithDynamicBlocksOnly) {
  const Bytes input = Concat2(Concat2(JpegLike(90000, 21), CsvLine43()), RandomBytes(70001, 22));
  TSvDeflateContext context;
  for (size_t pieceSize : {size_t{40000}, size_t{65536}, size_t{100003}}) {
    const std::string what = "pieces of " + std::to_string(pieceSize);
    Bytes stream;
    size_t emptyStored = 0;
    for (size_t start = 0; start < input.size(); start += pieceSize) {
      const size_t size = std::min(pieceSize, input.size() - start);
      TMemoryStream src;
      src.WriteBuffer(input.data() + start, static_cast<int64_t>(size));
      src.SetPosition(0);
      TMemoryStream dst;
      TSvDeflateHelper helper = DynamicOnlyHelper('n');
      SvDfPrepareHelper(helper, &src);
      TSvDfPiece piece;
      const size_t dictionary = std::min<size_t>(start, 32768);
      piece.dictionary = input.data() + start - dictionary;
      piece.dictionarySize = dictionary;
      piece.last = start + size == input.size();
      piece.tune = start == 0;
      const TSvDfPieceResult result = DeflatePiece(&src, &dst, helper, piece, context);
      EXPECT_EQ(result.bytesRead, static_cast<int64_t>(size)) << what;
      stream.insert(stream.end(), dst.Memory(), dst.Memory() + dst.Size());
    }
    const deflate_check::ZlibBlockWalk walk = ExpectDynamicBlocksOnly(input, stream, what);
    for (const deflate_check::ZlibBlock& b : walk.blocks)
      emptyStored += b.type == BlockType::Stored && b.outSize == 0;
    EXPECT_GT(emptyStored, 0u) << what << ": no piece needed its byte boundary";
  }
}

TEST(DynamicOnly, DeflateParallelWritesDynamicBlocksOnly) {
  Bytes input = PdfLike(300000, 31);
  input = Concat2(input, TextLike(100000, 32));
  for (int32_t threads : {2, 3}) {
    TSvDeflateHelper helper = DynamicOnlyHelper('n');
    TMemoryStream src;
    src.WriteBuffer(input.data(), static_cast<int64_t>(input.size()));
    src.SetPosition(0);
    TMemoryStream dst;
    TSvThreadPool pool(static_cast<unsigned>(threads - 1), 16);
    DeflateParallel(&src, &dst, &helper, &pool, nullptr, 65536);
    const Bytes stream(dst.Memory(), dst.Memory() + dst.Size());
    const deflate_check::ZlibBlockWalk walk =
        ExpectDynamicBlocksOnly(input, stream, std::to_string(threads) + " threads");
    EXPECT_GT(walk.blocks.size(), input.size() / 65536) << "the input was not split";
  }
}
