/** True in builds made to run on the mock core (QUORVELLE_MOCK=1). */
declare const __QUORVELLE_MOCK__: boolean;
