// Raw Deflate with a ZIP deflation option's preset.
#include "components/SvRawDeflate.h"

#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "zip/SvZipPrc.h"

uint32_t DeflateRaw(TStream& source, TStream& dest, TSvZipDeflationOption option) {
  TSvDeflateHelper helper;
  helper.ApplyPreset(DeflationPreset(option));
  return Deflate(&source, &dest, &helper);
}
