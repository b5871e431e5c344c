/* oriel: real-time H.264 encoder, public C interface. */
#ifndef ORIEL_H
#define ORIEL_H

#ifdef __cplusplus
extern "C" {
#endif

const char *oriel_version(void);

#ifdef __cplusplus
}
#endif

#endif
