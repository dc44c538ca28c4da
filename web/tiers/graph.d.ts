export interface Edge {
  spec: string;
  target: string;
}
export interface ImportGraph {
  files: string[];
  edges: Map<string, Edge[]>;
}
export function importGraph(srcDir?: string): ImportGraph;
export function circles(graph: ImportGraph): string[][];
export function refusedImports(graph: ImportGraph): { from: string; spec: string; why: string }[];
