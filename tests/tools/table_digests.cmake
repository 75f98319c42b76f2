# The table tool's whole --all output for the first COUNT stations of
# station_list, pinned by the SHA-256 of its standard output and of its
# standard error: every build gives these bytes, the WebAssembly one
# included (web/CMakeLists.txt).
set(MAGSTATION_TABLE_DIGEST_COUNTS 100000 1000000)
set(MAGSTATION_TABLE_DIGESTS_100000 846852f8cfda792346d9b79b8d71cbafcb4ed1638ba3a5619b22a3f4805164fd
                                    88426b8105ac7a7a8d2b752e049d4954b4b38ff65dd54a5c53a8a4655d15120d)
set(MAGSTATION_TABLE_DIGESTS_1000000 c960a86609b7c35936bf252d1abffc172ba9770c17bdb0618fb432cfeb8731aa
                                     1cc9dd75c2d05518c3a96fbb00e34557cac05e9f0c1b458759b2de3dd3c93876)

# The same list through the dated models (table_model_digest.sh): the eleven
# values of every station, each correctly rounded, at a height of 0 on a
# date; a model, its date, and the SHA-256 of standard output and error.
set(MAGSTATION_TABLE_MODEL_RUNS igrf14 wmm2025)
set(MAGSTATION_TABLE_MODEL_RUN_igrf14 igrf14 2026-06-21
    3894656e540ecf1ce35ac563c1c2ade05d4cc39129a9dea95986978ca9df621d
    5360b01b0cbdba78c02bfe6dcc4a3760449471a3c3f6632b18fe3dbc2cad00cc)
set(MAGSTATION_TABLE_MODEL_RUN_wmm2025 wmm2025 2029.75
    dd2de3452c18720e72669ed3b3f46959c553cc74ab379900d472f615981d9df4
    5360b01b0cbdba78c02bfe6dcc4a3760449471a3c3f6632b18fe3dbc2cad00cc)
