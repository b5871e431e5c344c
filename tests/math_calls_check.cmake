# Fails when the encoder library calls an inexact function of the C math
# library: their results differ in the last bit between platforms, and no
# coded bit may depend on them (common/exact_math.h holds the encoder's own).
# The square root and rounding are exact everywhere; log10 serves only the
# reported PSNR. Arguments: NM, LIBRARY.
execute_process(COMMAND ${NM} -u ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line ${lines})
  if(line MATCHES "^ *U +([^ ]+)$")
    # Imports of 32-bit Windows carry __imp_ and a leading underscore.
    string(REGEX MATCH "^(__imp_)?_?(.+)$" name "${CMAKE_MATCH_1}")
    list(APPEND names ${CMAKE_MATCH_2})
  endif()
endforeach()
list(FIND names memcpy at)
if(at LESS 0)
  message(FATAL_ERROR "no memcpy among the undefined symbols of ${LIBRARY}: is this nm's output?\n${symbols}")
endif()
# With the glibc names of -ffinite-math-only builds (__pow_finite).
set(inexact "^_?(a?(sin|cos|tan)h?|atan2|sincos|exp(2|10|m1)?|log(2|1p|b)?|pow|cbrt|hypot|erfc?|lgamma|tgamma)[fl]?(_finite)?$")
set(found ${names})
list(FILTER found INCLUDE REGEX "${inexact}")
list(REMOVE_DUPLICATES found)
if(found)
  message(FATAL_ERROR "${LIBRARY} calls inexact math functions: ${found}")
endif()
