# The table tool's whole --all output for the first COUNT stations of
# station_list, pinned by the SHA-256 of its standard output and of its
# standard error: every build gives these bytes, the WebAssembly one
# included (web/CMakeLists.txt).
set(MAGSTATION_TABLE_DIGEST_COUNTS 100000 1000000)
set(MAGSTATION_TABLE_DIGESTS_100000 846852f8cfda792346d9b79b8d71cbafcb4ed1638ba3a5619b22a3f4805164fd
                                    88426b8105ac7a7a8d2b752e049d4954b4b38ff65dd54a5c53a8a4655d15120d)
set(MAGSTATION_TABLE_DIGESTS_1000000 c960a86609b7c35936bf252d1abffc172ba9770c17bdb0618fb432cfeb8731aa
                                     1cc9dd75c2d05518c3a96fbb00e34557cac05e9f0c1b458759b2de3dd3c93876)
