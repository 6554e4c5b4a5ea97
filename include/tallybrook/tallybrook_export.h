/* Export macro and C linkage brackets of the public headers. */
#ifndef TALLYBROOK_EXPORT_H
#define TALLYBROOK_EXPORT_H

#if defined(__GNUC__)
#define TALLYBROOK_API __attribute__((visibility("default")))
#else
#define TALLYBROOK_API
#endif

#ifdef __cplusplus
#define TALLYBROOK_EXTERN_C_BEGIN extern "C" {
#define TALLYBROOK_EXTERN_C_END }
#else
#define TALLYBROOK_EXTERN_C_BEGIN
#define TALLYBROOK_EXTERN_C_END
#endif

#endif
